#pragma once
// What the host tells the engine about the application: the folder "data" beside the
// executable, the three locations inside it, and the arguments for the application's entry.

#include <QString>
#include <QStringList>

namespace velmora::engine {

struct EngineProject {
    // Absolute path of the data folder.
    QString dataDirectory;
    // Arguments handed to the application's entry (the program path is not among them).
    QStringList entryArguments;
    // Hosts that name the three locations themselves (the C interface) set these; empty means
    // the place inside dataDirectory given below.
    QString assetsPath;
    QString unicodeDataPath;
    QString applicationLibraryPath;

    // `folderName` relative to the executable's folder (absolute paths are kept as they are).
    static EngineProject fromFolder(const QString &folderName);

    QString assetsDirectory() const;    // <data>/assets
    QString unicodeDataFile() const;    // <data>/icudtl.dat (kept for the layout; not read here)
    QString applicationLibrary() const; // <data>/app.so
};

} // namespace velmora::engine
