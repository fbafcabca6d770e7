#pragma once
// Where the per-user key that seals the settings file on Linux comes from: the Secret Service
// when the session has one, otherwise a 0600 key file in the user's data folder. Each answer
// tells a key that is not there apart from a key source that did not answer: only the first may
// ever cost the settings.

#include "secret_service_client.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace velmora::secure_storage {

struct KeyAnswer {
    enum class Kind {
        Found,      // `key` holds the key
        Absent,     // the source answered that it holds no key
        Unavailable // the source did not answer, is locked or failed; `reason` says how
    };
    Kind kind = Kind::Unavailable;
    QByteArray key;
    QString reason;

    static KeyAnswer found(QByteArray key) { return {Kind::Found, std::move(key), {}}; }
    static KeyAnswer absent() { return {Kind::Absent, {}, {}}; }
    static KeyAnswer unavailable(QString reason) { return {Kind::Unavailable, {}, std::move(reason)}; }
};

// The key file: Found with a valid key, Absent when there is no file or it holds no valid key,
// Unavailable when it exists but cannot be read.
KeyAnswer readKeyFile(const QString &path);
// The key file's key, made (folders 0700, file 0600) when there is none; a file without a valid
// key is replaced, since nothing sealed under it can be opened anyway.
KeyAnswer loadOrCreateKeyFile(const QString &path);

// The Secret Service entry named by `service`. Every call ends within `timeout`.
class SecretServiceKey {
public:
    SecretServiceKey(QString service, std::chrono::milliseconds timeout);

    // Whether the session has a Secret Service at all: running, or startable on demand. Throws
    // std::runtime_error when the session bus itself does not answer.
    QCoro::Task<bool> exists() const;
    QCoro::Task<KeyAnswer> read() const;
    // The entry that releases before the current file format kept the key in.
    QCoro::Task<KeyAnswer> readEarlier() const;
    // Stores a fresh key. Unavailable when the service refuses (locked) or does not answer.
    QCoro::Task<KeyAnswer> create() const;

    // What the entries are found by.
    static SecretAttributes attributes(const QString &service);
    static SecretAttributes earlierAttributes(const QString &service);

private:
    QCoro::Task<KeyAnswer> _read(SecretAttributes attributes) const;

    QString m_service;
    std::chrono::milliseconds m_timeout;
};

} // namespace velmora::secure_storage
