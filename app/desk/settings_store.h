#pragma once
// The connection settings that say which hospital the desk serves and how to reach its
// database, kept per user in the secure storage plugin's protected file.
//
// The store keeps nothing in memory: every call loads the file afresh. Callers await each
// call before starting the next, since every write is a load, change and save of the file.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmora::plugins {
class SecureStoragePlugin;
}

namespace velmora {

// Why the store failed, in the desk's own terms: screens catch this, never the plugin's
// error. The text (what()) is the store's, shown to the operator as it is.
class SettingsStoreError : public std::runtime_error {
public:
    enum class Kind {
        failed,     // the file could not be read or written; nothing was removed
        removed,    // the file was damaged or made for another user, and is gone
        unavailable // the system's key store did not answer; nothing was removed
    };
    SettingsStoreError(const std::string &what, Kind kind) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Every call fails with SettingsStoreError when the file cannot be used.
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
