/*
 * Works out the user's config, data and cache folders for the running program, and brings files
 * over from the earlier layout. A path is built anew on each call: base folder, then the part
 * store::productFolder derives from the program's names, then a fixed leaf. The move relies on the
 * same path functions, creating targets through makePrivateFolder and then renaming.
 * moveEarlierFiles should run before removeEmptyEarlierFolders, which deletes only what is empty
 * by then. The earlier outbox is not moved here, only removed once it is empty.
 */
#include <velmora/support/user_folders.h>

#include <velmora/version_info.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "folder_name.h"

#ifdef Q_OS_WIN
#include <QCoreApplication>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>

namespace velmora::folders {

namespace {

const QString kProduct = QStringLiteral("velmora"); // the earlier folders' name

QString xdgFolder(const char *variable, const QString &fallback)
{
    // Relative values are invalid for these variables and are ignored.
    const QString value = qEnvironmentVariable(variable);
    // Cleaning also drops a trailing slash: "/data/cfg/" becomes "/data/cfg". makePrivateFolder
    // compares cleaned paths with base + '/', and a doubled slash there would never match.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + u'/' + fallback;
}

bool exists(const QString &path)
{
    // A dangling link still occupies the name.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// On POSIX an existing target file is replaced without notice, so callers check exists() first.
bool renameFile(const QString &from, const QString &to)
{
    // rename(2): the same file, mode and owner kept; both places lie in the same base folder.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// isEmpty() does not count hidden entries by default, but rmdir refuses a folder that still holds
// something, so such a folder survives.
void removeIfEmpty(const QString &folder)
{
    QDir dir(folder);
    if (dir.exists() && dir.isEmpty()) {
        const QString name = dir.dirName();
        if (dir.cdUp())
            dir.rmdir(name);
    }
}

} // namespace

// A name the record lacks stays unset instead of becoming an empty string; productFolderIn passes
// that difference on as nullopt.
ProductNames runningProductNames()
{
    ProductNames names;
#ifdef Q_OS_WIN
    // The Windows host carries the same record as a resource; its texts are these.
    names.company = QStringLiteral(VELMORA_COMPANY_NAME);
    names.product = QStringLiteral(VELMORA_PRODUCT_NAME);
#else
    // The host exports its record; a program without one (or a library's copy) is not seen,
    // since the lookup starts at the executable.
    const auto *record = static_cast<const VelmoraVersionRecord *>(dlsym(RTLD_DEFAULT, "velmora_version_record"));
    if (!record)
        return names;
    if (record->companyName)
        names.company = QString::fromUtf8(record->companyName);
    if (record->productName)
        names.product = QString::fromUtf8(record->productName);
#endif
    return names;
}

QString runningExecutablePath()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationFilePath();
#else
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
#endif
}

QString configBase()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#else
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
#endif
}

QString dataBase()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
#endif
}

QString cacheBase()
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
#else
    return xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
#endif
}

QString productFolderIn(const QString &base)
{
    const ProductNames names = runningProductNames();
    const auto text = [](const std::optional<QString> &s) {
        return s ? std::optional<store::Text>(s->toStdU16String()) : std::nullopt;
    };
    const QString executable = QFileInfo(runningExecutablePath()).fileName();
    return QString::fromStdU16String(store::productFolder(base.toStdU16String(), text(names.company),
                                                          text(names.product), executable.toStdU16String(), u'/'));
}

QString configFolder()
{
    return productFolderIn(configBase());
}

QString dataFolder()
{
    return productFolderIn(dataBase());
}

QString cacheFolder()
{
    return productFolderIn(cacheBase());
}

QString cameraChoiceFile()
{
    return configFolder() + QStringLiteral("/last-camera.conf");
}

QString outboxFolder()
{
    return dataFolder() + QStringLiteral("/outbox");
}

QString picturesFolder()
{
    return cacheFolder() + QStringLiteral("/pictures");
}

// The result tells whether the folder could be created; tightening the permissions does not affect
// it.
bool makePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (!QDir().mkpath(clean))
        return false;
#ifndef Q_OS_WIN
    // Close it and every folder up to its base (the company and product folders too); folders
    // outside the user's base folders are left as they are.
    QString stop;
    // The added slash keeps a sibling such as ".config-old" from counting as inside ".config".
    for (const QString &base : {configBase(), dataBase(), cacheBase()}) {
        if (clean.startsWith(base + u'/'))
            stop = base;
    }
    // Walks from the leaf upwards and ends before the base itself: for "/h/.cache/A/B/pictures"
    // with the base "/h/.cache" it visits pictures, B and A.
    for (QString folder = clean; !stop.isEmpty() && folder.size() > stop.size(); folder = QFileInfo(folder).path()) {
        const QByteArray name = QFile::encodeName(folder);
        struct stat st {};
        // lstat does not follow a link, so a link in the path is skipped, as is a folder of
        // another user. The mask only takes rights away: 0755 becomes 0700, and 0550 becomes 0500.
        if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) != 0)
            ::chmod(name.constData(), st.st_mode & 0700);
    }
    // Outside the bases the loop has not run; just the requested folder is closed, not its
    // parents.
    if (stop.isEmpty())
        QFile::setPermissions(clean, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
    return true;
}

namespace earlier {

QString cameraChoiceFile()
{
    return configBase() + u'/' + kProduct + QStringLiteral("/last-camera.conf");
}

QString outboxFolder()
{
    return dataBase() + u'/' + kProduct + QStringLiteral("/outbox");
}

QString picturesFolder()
{
    return cacheBase() + u'/' + kProduct + QStringLiteral("/pictures");
}

} // namespace earlier

// Does nothing for files already moved, so it can run at every start; whatever cannot be moved is
// reported and left in place.
void moveEarlierFiles()
{
    const auto cannot = [](const QString &what, const QString &from) {
        qWarning().noquote()
            << QStringLiteral("Cannot move %1 from its earlier place %2; it stays there").arg(what, from);
    };
    // The camera used last: a current choice is newer and stays.
    const QString oldChoice = earlier::cameraChoiceFile();
    const QString choice = cameraChoiceFile();
    if (oldChoice != choice && QFileInfo(oldChoice).isFile()) {
        if (exists(choice)) {
            QFile::remove(oldChoice);
        } else if (makePrivateFolder(QFileInfo(choice).path()) && renameFile(oldChoice, choice)) {
            // The rename kept the old mode, so the file is narrowed to its owner here.
            QFile::setPermissions(choice, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            cannot(QStringLiteral("the last camera"), oldChoice);
        }
    }
    // Pictures of patients: each one to the current folder, under its own name.
    const QString oldPictures = earlier::picturesFolder();
    const QString pictures = picturesFolder();
    const QDir oldDir(oldPictures);
    // When both paths are the same the list stays empty; otherwise each picture would find its own
    // name taken and be reported.
    const QStringList names = oldPictures == pictures ? QStringList() : oldDir.entryList(QDir::Files | QDir::Hidden);
    if (!names.isEmpty() && !makePrivateFolder(pictures)) {
        cannot(QStringLiteral("the pictures"), oldPictures);
        return;
    }
    for (const QString &name : names) {
        const QString to = pictures + u'/' + name;
        // A name already taken in the current folder is never overwritten. One failure does not
        // stop the remaining pictures.
        if (exists(to) || !renameFile(oldDir.filePath(name), to))
            cannot(QStringLiteral("a picture"), oldDir.filePath(name));
    }
}

// Leaf folders go first, since the product folder above them can be removed only once they are
// gone.
void removeEmptyEarlierFolders()
{
    for (const QString &folder : {earlier::outboxFolder(), earlier::picturesFolder()}) {
        // An earlier path may coincide with a current one; that folder is in use and stays even
        // when empty.
        if (QDir::cleanPath(folder) == QDir::cleanPath(outboxFolder())
            || QDir::cleanPath(folder) == QDir::cleanPath(picturesFolder()))
            continue;
        removeIfEmpty(folder);
    }
    for (const QString &base : {configBase(), dataBase(), cacheBase()}) {
        const QString folder = base + u'/' + kProduct;
        if (QDir::cleanPath(folder) != QDir::cleanPath(productFolderIn(base)))
            removeIfEmpty(folder);
    }
}

} // namespace velmora::folders
