/*
 * Thin Qt layer over the shared folder naming and the platform's user-folder lookups: QString goes
 * in and out, and the work happens in the functions called with UTF-16 or native file-name bytes.
 */
#include "storage_location.h"

#include "folder_name.h"
#include "posix_file_access.h"

#include <velmora/support/user_folders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    // A missing name must stay missing: turned into an empty text, it would no longer read as
    // absent to the fallback rules for company and product.
    const auto text = [](const std::optional<QString> &s) {
        return s ? std::optional<store::Text>(s->toStdU16String()) : std::nullopt;
    };
    return QString::fromStdU16String(store::productFolder(base.toStdU16String(), text(companyName), text(productName),
                                                          executablePath.toStdU16String(), u'/'));
}

VersionNames runningExecutableVersionNames()
{
    const folders::ProductNames names = folders::runningProductNames();
    return {names.company, names.product};
}

QString runningExecutablePath()
{
    return folders::runningExecutablePath();
}

QString userConfigFolder()
{
    return folders::configBase();
}

QString userDataFolder()
{
    return folders::dataBase();
}

// The path is cleaned first, so "a//b/" reaches the folder maker as "a/b", then encoded as the
// file system expects.
void makeUserFolder(const QString &path)
{
    store::makePrivateFolder(QFile::encodeName(QDir::cleanPath(path)).toStdString());
}

} // namespace velmora::secure_storage
