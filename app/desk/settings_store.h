#pragma once
// The connection settings that say which hospital the desk serves and how to reach its
// database, kept per user in the secure storage plugin's protected file.
//
// The store keeps nothing in memory: every call loads the file afresh. Callers await each
// call before starting the next, since every write is a load, change and save of the file.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace velmora::plugins {
class SecureStoragePlugin;
}

namespace velmora {

class SettingsStore {
public:
    // The seven keys, all holding texts.
    static inline const QString hospcode = QStringLiteral("hospcode");
    static inline const QString hospname = QStringLiteral("hospname");
    static inline const QString host = QStringLiteral("host");
    static inline const QString port = QStringLiteral("port");
    static inline const QString userName = QStringLiteral("userName");
    static inline const QString password = QStringLiteral("password");
    static inline const QString databaseName = QStringLiteral("databaseName");

    // `storage` must outlive the store (the engine owns the plugin for the whole run).
    explicit SettingsStore(plugins::SecureStoragePlugin *storage);

    // The key's text, or nothing when the key or the file is missing.
    QCoro::Task<std::optional<QString>> readSetting(QString key) const;

    // Stores the text under the key; no value removes the key.
    QCoro::Task<> writeSetting(QString key, std::optional<QString> value) const;

    // Applies the changes in order as one atomic change of the file: a crash leaves all of
    // them or none (a login is never half old, half new).
    QCoro::Task<> writeSettings(std::vector<std::pair<QString, std::optional<QString>>> changes) const;

private:
    plugins::SecureStoragePlugin *m_storage;
};

} // namespace velmora
