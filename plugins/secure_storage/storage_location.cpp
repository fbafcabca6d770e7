#include "storage_location.h"

#include "folder_name.h"
#include "posix_file_access.h"

#include <velmora/version_info.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace velmora::secure_storage {

std::optional<QString> cleanFolderName(const QString &name)
{
    const std::optional<store::Text> clean = store::cleanFolderName(name.toStdU16String());
    if (!clean)
        return std::nullopt;
    return QString::fromStdU16String(*clean);
}

QString productFolder(const QString &base, const std::optional<QString> &companyName,
                      const std::optional<QString> &productName, const QString &executablePath)
{
    const auto text = [](const std::optional<QString> &s) {
        return s ? std::optional<store::Text>(s->toStdU16String()) : std::nullopt;
    };
    return QString::fromStdU16String(store::productFolder(base.toStdU16String(), text(companyName),
                                                          text(productName),
                                                          executablePath.toStdU16String(), u'/'));
}

VersionNames runningExecutableVersionNames()
{
    // The host exports its record; a program without one (or a library's copy) is not seen,
    // since the lookup starts at the executable.
    const auto *record = static_cast<const VelmoraVersionRecord *>(
        dlsym(RTLD_DEFAULT, "velmora_version_record"));
    VersionNames names;
    if (!record)
        return names;
    if (record->companyName)
        names.companyName = QString::fromUtf8(record->companyName);
    if (record->productName)
        names.productName = QString::fromUtf8(record->productName);
    return names;
}

QString runningExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

namespace {

QString xdgFolder(const char *variable, const QString &fallback)
{
    // Relative values are invalid for these variables and are ignored.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + u'/' + fallback;
}

} // namespace

QString userConfigFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString userDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

void makeUserFolder(const QString &path)
{
    store::makePrivateFolder(QFile::encodeName(QDir::cleanPath(path)).toStdString());
}

} // namespace velmora::secure_storage
