#pragma once
// The secure per-user key-value store: one protected file per user holding a map from key to
// text. The secure_storage plugin publishes one object implementing this interface.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmora::plugins {

// What the store throws when its file cannot be used. The text is shown to the operator.
class SecureStorageError : public std::runtime_error {
public:
    enum class Kind {
        Failed,             // the file could not be read or written; nothing was removed
        Removed,            // the file was damaged or made for another user and is gone
        KeyStoreUnavailable // the system's key store did not answer; nothing was removed
    };
    explicit SecureStorageError(const std::string &what, Kind kind = Kind::Failed)
        : std::runtime_error(what)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One change of a multi-key write: a text to store, or nothing to remove the key.
using SecureStorageChange = std::pair<QString, std::optional<QString>>;

class SecureStoragePlugin {
public:
    virtual ~SecureStoragePlugin() = default;

    // The key's text, or nothing when the key or the file is missing. A file that is damaged
    // or protected for somebody else is deleted, and the read fails with SecureStorageError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;

    // Stores the text under the key; no value removes the key. The file is replaced whole,
    // atomically. Fails with SecureStorageError when the file cannot be read or written.
    virtual QCoro::Task<> write(QString key, std::optional<QString> value) = 0;

    // Applies the changes in order as one replacement of the file: after a crash the file holds
    // all of them or none.
    virtual QCoro::Task<> writeMany(std::vector<SecureStorageChange> changes) = 0;
};

} // namespace velmora::plugins

#define VelmoraSecureStoragePlugin_iid "org.velmora.plugins.SecureStorage/2"
Q_DECLARE_INTERFACE(velmora::plugins::SecureStoragePlugin, VelmoraSecureStoragePlugin_iid)
