#include "facilities/platform_facilities.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace velmora {

ImagePickerFacility::ImagePickerFacility(plugins::FileSelectorPlugin *files, QObject *parent)
    : QObject(parent), m_files(files)
{
}

QCoro::Task<std::optional<QString>> ImagePickerFacility::pickImage()
{
    plugins::FileDialogOptions options;
    options.acceptedTypes = {{QStringLiteral("รูปภาพ"),
                              {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                               QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("webp")}}};
    co_return co_await m_files->openFile(options);
}

ApplicationDirectories ApplicationDirectories::forCurrentUser()
{
    auto ensure = [](QStandardPaths::StandardLocation location) {
        const QString path = QStandardPaths::writableLocation(location);
        if (path.isEmpty() || !QDir().mkpath(path)) {
            throw std::runtime_error(
                QStringLiteral("cannot make the folder %1").arg(path.isEmpty() ? QStringLiteral("(none)") : path)
                    .toStdString());
        }
        return path;
    };
    ApplicationDirectories d;
    d.documents = ensure(QStandardPaths::DocumentsLocation);
    d.support = ensure(QStandardPaths::AppDataLocation);
    d.temporary = ensure(QStandardPaths::TempLocation);
    return d;
}

QCoro::Task<std::optional<QString>> UnavailableSecureStorage::read(QString)
{
    throw plugins::SecureStorageError("secure storage is not available");
    co_return std::nullopt;
}

QCoro::Task<> UnavailableSecureStorage::write(QString, std::optional<QString>)
{
    throw plugins::SecureStorageError("secure storage is not available");
    co_return;
}

QCoro::Task<> UnavailableSecureStorage::writeMany(std::vector<plugins::SecureStorageChange>)
{
    throw plugins::SecureStorageError("secure storage is not available");
    co_return;
}

} // namespace velmora
