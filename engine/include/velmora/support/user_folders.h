#pragma once
// Where velmora keeps each user's files: one folder per kind of base folder, all named
// "<CompanyName>/<ProductName>" from the running executable's version record (org.velmora/velmora
// for velmora itself), the names the settings store has always used:
//
//   config  $XDG_CONFIG_HOME/org.velmora/velmora   the sealed connection settings, the last camera
//   data    $XDG_DATA_HOME/org.velmora/velmora     the settings key file (no Secret Service only),
//                                                  the outbox (uploads not yet delivered)
//   cache   $XDG_CACHE_HOME/org.velmora/velmora    pictures taken, until delivered
//
// (else ~/.config, ~/.local/share and ~/.cache). Nothing is made before something is written
// there; whatever is made is closed to other users (0700). The upload service's settings file
// velmora.conf is not among them: it is an administrator's file, see config_locations.h.
//
// QtCore only: the application, the camera plugin and the settings store all take their paths
// from here.

#include <QString>

#include <optional>

namespace velmora::folders {

struct ProductNames {
    std::optional<QString> company;
    std::optional<QString> product;
};

// CompanyName and ProductName of the running executable's version record (nothing when the
// executable carries none).
ProductNames runningProductNames();
// The running executable's path.
QString runningExecutablePath();

// The user's base folders: the XDG variable when it holds an absolute path, else the default
// below the home folder.
QString configBase();
QString dataBase();
QString cacheBase();

// "<base>/<company>/<product>" with the running executable's names, cleaned for a file system.
// A missing product name falls back to the executable's name, a missing company drops its level.
QString productFolderIn(const QString &base);
QString configFolder();
QString dataFolder();
QString cacheFolder();

// The files and folders in them that more than one part of the program knows.
QString cameraChoiceFile(); // config: the camera and resolution used last
QString outboxFolder();     // data: uploads waiting to be delivered
QString picturesFolder();   // cache: pictures taken

// Makes `path` with its missing parents, closing it and every folder between its base folder and
// it to other users (0700), whoever made them. False when it cannot be made.
bool makePrivateFolder(const QString &path);

// Where releases before 1.0.0+1 kept the same files: "velmora" directly in each base folder.
namespace earlier {
QString cameraChoiceFile();
QString outboxFolder();
QString picturesFolder();
} // namespace earlier

// Moves the last camera and the pictures from their earlier places, keeping what is already in
// the current place (nothing is overwritten). Writes a console line for what cannot be moved,
// which stays where it was for the next start. The outbox moves through the outbox itself,
// which knows its locks.
void moveEarlierFiles();

// Removes the earlier folders that are left empty (a folder with anything in it, an
// administrator's velmora.conf for instance, stays).
void removeEmptyEarlierFolders();

} // namespace velmora::folders
