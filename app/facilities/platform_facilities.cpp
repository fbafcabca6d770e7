/*
 * Asks the file selector for a picture, collects the user's folder paths, and provides a store
 * whose operations all fail with SecureStorageError. The three parts share no state.
 */
#include "facilities/platform_facilities.h"

#include <velmora/support/user_folders.h>

namespace velmora {

ImagePickerFacility::ImagePickerFacility(plugins::FileSelectorPlugin *files, QObject *parent)
    : QObject(parent)
    , m_files(files)
{
}

QCoro::Task<std::optional<QString>> ImagePickerFacility::pickImage()
{
    plugins::FileDialogOptions options;
    options.acceptedTypes = {{QStringLiteral("รูปภาพ"),
                              {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                               QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("webp")}}};
    // The options live in this coroutine's frame, so they last until the selector has answered.
    // Its result, empty or not, is passed on as it is.
    co_return co_await m_files->openFile(options);
}

ApplicationDirectories ApplicationDirectories::forCurrentUser()
{
    // Only the paths: each folder is made (owner-only) by whatever first writes into it.
    return {folders::configFolder(), folders::dataFolder(), folders::cacheFolder()};
}

QCoro::Task<std::optional<QString>> UnavailableSecureStorage::read(QString)
{
    throw plugins::SecureStorageError("secure storage is not available");
    // Never reached, but without a co_return this would be a plain function and the error would
    // leave the call itself instead of the awaited task. The two writes below do the same.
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
