#include <velmora/engine/engine_project.h>

#include <QCoreApplication>
#include <QDir>

namespace velmora::engine {

EngineProject EngineProject::fromFolder(const QString &folderName)
{
    EngineProject project;
    project.dataDirectory = QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(folderName));
    return project;
}

QString EngineProject::assetsDirectory() const
{
    return dataDirectory + QStringLiteral("/assets");
}

QString EngineProject::unicodeDataFile() const
{
    return dataDirectory + QStringLiteral("/icudtl.dat");
}

QString EngineProject::applicationLibrary() const
{
    return dataDirectory + QStringLiteral("/app.so");
}

} // namespace velmora::engine
