#include "desk/settings_store.h"

#include <velmora/plugins/secure_storage_plugin.h>

namespace velmora {

SettingsStore::SettingsStore(plugins::SecureStoragePlugin *storage)
    : m_storage(storage)
{
}

QCoro::Task<std::optional<QString>> SettingsStore::readSetting(QString key) const
{
    // Awaited into a variable first: GCC 12 mishandles temporaries in "co_return co_await".
    std::optional<QString> value = co_await m_storage->read(std::move(key));
    co_return value;
}

QCoro::Task<> SettingsStore::writeSetting(QString key, std::optional<QString> value) const
{
    co_await m_storage->write(std::move(key), std::move(value));
}

QCoro::Task<> SettingsStore::writeSettings(std::vector<std::pair<QString, std::optional<QString>>> changes) const
{
    co_await m_storage->writeMany(std::move(changes));
}

} // namespace velmora
