/*
 * Resolves where an application's data lies: an explicitly set path wins as it stands, and an
 * empty one falls back to a fixed name under the data directory.
 */
#include <velmora/engine/engine_project.h>

#include <QCoreApplication>
#include <QDir>

namespace velmora::engine {

EngineProject EngineProject::fromFolder(const QString &folderName)
{
    EngineProject project;
    // A relative name is taken from the executable's folder, not the working directory; an
    // absolute one stays as given.
    project.dataDirectory = QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(folderName));
    return project;
}

QString EngineProject::assetsDirectory() const
{
    return assetsPath.isEmpty() ? dataDirectory + QStringLiteral("/assets") : assetsPath;
}

QString EngineProject::unicodeDataFile() const
{
    return unicodeDataPath.isEmpty() ? dataDirectory + QStringLiteral("/icudtl.dat") : unicodeDataPath;
}

QString EngineProject::applicationLibrary() const
{
    return applicationLibraryPath.isEmpty() ? dataDirectory + QStringLiteral("/app.so") : applicationLibraryPath;
}

} // namespace velmora::engine
