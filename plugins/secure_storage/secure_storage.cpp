#include "secure_storage.h"

#include "settings_file.h"

#include <velmora/engine/plugin_registrar.h>

namespace velmora::secure_storage {

using plugins::SecureStorageError;

SecureStorage::SecureStorage(std::unique_ptr<StoragePlatform> platform, QObject *parent)
    : QObject(parent)
    , _platform(std::move(platform))
{
}

QCoro::Task<const DataProtector *> SecureStorage::_protector()
{
    try {
        // Awaited into a variable first: GCC 12 mishandles temporaries in "co_return co_await".
        const DataProtector *protector = co_await _platform->protector();
        co_return protector;
    } catch (const SecureStorageError &) {
        throw;
    } catch (const std::exception &e) {
        throw SecureStorageError(e.what());
    }
}

QCoro::Task<std::optional<QString>> SecureStorage::read(QString key)
{
    const QString filePath = _platform->filePath();
    const DataProtector *protector = co_await _protector();
    co_return SettingsFile(filePath, *protector).read(key);
}

QCoro::Task<> SecureStorage::write(QString key, std::optional<QString> value)
{
    const QString filePath = _platform->filePath();
    const DataProtector *protector = co_await _protector();
    SettingsFile(filePath, *protector).write(key, value);
}

} // namespace velmora::secure_storage

void SecureStoragePluginRegisterWithRegistrar(VelmoraPluginRegistrarRef registrarRef)
{
    auto *registrar = velmora::engine::PluginRegistrar::fromRef(registrarRef);
    registrar->publish(
        new velmora::secure_storage::SecureStorage(velmora::secure_storage::LinuxStoragePlatform::forCurrentUser()));
}
