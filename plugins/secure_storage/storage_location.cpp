#include "storage_location.h"

#include <velmora/version_info.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velmora::secure_storage {

std::optional<QString> cleanFolderName(const QString &name)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString out = name;
    for (QChar &c : out) {
        if (forbidden.contains(c))
            c = u'_';
    }
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    while (!out.isEmpty() && out.back() == u'.')
        out.chop(1);
    out.truncate(255);
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QString productFolder(const QString &base, const std::optional<QString> &companyName,
                      const std::optional<QString> &productName, const QString &executablePath)
{
    std::optional<QString> product = productName ? cleanFolderName(*productName) : std::nullopt;
    if (!product)
        product = QFileInfo(executablePath).completeBaseName();
    const std::optional<QString> company = companyName ? cleanFolderName(*companyName)
                                                       : std::nullopt;
    QString path = base;
    if (company)
        path += u'/' + *company;
    return path + u'/' + *product;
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

namespace {

void makeFolder(const QString &clean)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(clean);
    if (::stat(native.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw std::runtime_error("Cannot create the settings folder " + clean.toStdString()
                                     + ": a file of that name is in the way.");
        return;
    }
    const QString parent = QFileInfo(clean).path();
    if (parent != clean)
        makeFolder(parent);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create the settings folder " + clean.toStdString()
                                 + ": " + std::strerror(errno));
}

} // namespace

void makeUserFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    makeFolder(clean);
    // The product folder may have been made by another part of the program with the usual
    // 0755; the store's own folder is closed to other users whoever made it.
    const QByteArray native = QFile::encodeName(clean);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), st.st_mode & 0700);
}

} // namespace velmora::secure_storage
