/*
 * Passes reads and writes of settings on to the secure storage plugin and turns its
 * SecureStorageError into a SettingsStoreError with the same text. Each call awaits its plugin
 * task inside the try block, so a failure that surfaces only after a wait is translated as well;
 * other exceptions pass through unchanged.
 */
#include "desk/settings_store.h"

#include <velmora/plugins/secure_storage_plugin.h>

namespace velmora {

namespace {

SettingsStoreError translated(const plugins::SecureStorageError &e)
{
    using Plugin = plugins::SecureStorageError::Kind;
    // The starting value also covers a kind that matches none of the cases.
    SettingsStoreError::Kind kind = SettingsStoreError::Kind::failed;
    switch (e.kind()) {
    case Plugin::Failed:
        kind = SettingsStoreError::Kind::failed;
        break;
    case Plugin::Removed:
        kind = SettingsStoreError::Kind::removed;
        break;
    case Plugin::KeyStoreUnavailable:
        kind = SettingsStoreError::Kind::unavailable;
        break;
    }
    return SettingsStoreError(e.what(), kind);
}

} // namespace

SettingsStore::SettingsStore(plugins::SecureStoragePlugin *storage) : m_storage(storage)
{
}

QCoro::Task<std::optional<QString>> SettingsStore::readSetting(QString key) const
{
    std::optional<QString> value;
    try {
        // The task is named first: GCC 12 mishandles temporaries in a co_await expression.
        QCoro::Task<std::optional<QString>> reading = m_storage->read(std::move(key));
        value = co_await std::move(reading);
    } catch (const plugins::SecureStorageError &e) {
        throw translated(e);
    }
    co_return value;
}

QCoro::Task<> SettingsStore::writeSetting(QString key, std::optional<QString> value) const
{
    try {
        QCoro::Task<> writing = m_storage->write(std::move(key), std::move(value));
        co_await std::move(writing);
    } catch (const plugins::SecureStorageError &e) {
        throw translated(e);
    }
}

QCoro::Task<> SettingsStore::writeSettings(std::vector<std::pair<QString, std::optional<QString>>> changes) const
{
    try {
        // The whole list goes to the plugin in one call; split into single writes, a crash could
        // fall between two of them.
        QCoro::Task<> writing = m_storage->writeMany(std::move(changes));
        co_await std::move(writing);
    } catch (const plugins::SecureStorageError &e) {
        throw translated(e);
    }
}

} // namespace velmora
