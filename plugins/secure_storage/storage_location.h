#pragma once
// Where the store's files live: a company and a product folder named from the host's version
// record, under a per-user base folder.

#include <QString>

#include <optional>

namespace velmora::secure_storage {

// A name from the version record made fit for a folder: the characters Windows forbids in file
// names become "_", trailing white space and then trailing dots go, and the result is cut to
// 255 characters. Nothing is left of an empty result.
std::optional<QString> cleanFolderName(const QString &name);

// The sub-folder path "company/product" below a base folder. A missing product name falls back
// to the executable's name without its extension; a missing company drops that level.
QString productFolder(const QString &base, const std::optional<QString> &companyName,
                      const std::optional<QString> &productName, const QString &executablePath);

struct VersionNames {
    std::optional<QString> companyName;
    std::optional<QString> productName;
};

// CompanyName and ProductName of the running executable's version record (nothing when the
// executable carries no record).
VersionNames runningExecutableVersionNames();

// The running executable's path.
QString runningExecutablePath();

// $XDG_CONFIG_HOME, else ~/.config; $XDG_DATA_HOME, else ~/.local/share.
QString userConfigFolder();
QString userDataFolder();

// Creates `path` and its missing parents with mode 0700. Throws std::runtime_error naming the
// folder that could not be made.
void makeUserFolder(const QString &path);

} // namespace velmora::secure_storage
