#pragma once
// A small client of the desktop's Secret Service over the session bus: find, read and store the
// one entry that holds the settings key. Every call ends within the given time; a failure
// throws std::runtime_error. Each client opens its own session with the service, so a service
// that was restarted meanwhile is simply met afresh. The session is encrypted
// (DhSecretSession) unless the service offers none, and it is closed when the client goes,
// whichever way its work ended.

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace velmora::secure_storage {

using SecretAttributes = QMap<QString, QString>;

struct SecretSearch {
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
};

class DhSecretSession;

// A call that the service answered with an error.
class SecretServiceError : public std::runtime_error {
public:
    SecretServiceError(QString name, const QString &message);
    const QString &name() const { return m_name; }

private:
    QString m_name;
};

class SecretServiceClient {
public:
    explicit SecretServiceClient(std::chrono::milliseconds timeout);
    ~SecretServiceClient();
    SecretServiceClient(const SecretServiceClient &) = delete;
    SecretServiceClient &operator=(const SecretServiceClient &) = delete;

    // The entries with these attributes.
    QCoro::Task<SecretSearch> search(SecretAttributes attributes);
    // The secret of an unlocked entry.
    QCoro::Task<QByteArray> secretOf(QDBusObjectPath item);
    // The keyring that new entries go to; throws when there is none or it is locked.
    QCoro::Task<QString> openDefaultCollection();
    // Stores `secret` as the entry with these attributes in `collection`, replacing an older one.
    QCoro::Task<> store(QString collection, SecretAttributes attributes, QString label, QByteArray secret);
    // Ends the session, if one is open, without waiting for the service's answer (the
    // destructor does it too).
    void close();

    // The session's algorithm once one is open: DhSecretSession::algorithm, or "plain" where
    // the service offers no encrypted session.
    const QString &algorithm() const { return m_algorithm; }
    // The session's object path once one is open.
    const QDBusObjectPath &sessionPath() const { return m_sessionPath; }

    static constexpr const char *serviceName = "org.freedesktop.secrets";

private:
    QCoro::Task<QDBusMessage> _call(QDBusMessage message);
    QCoro::Task<QDBusObjectPath> _session();

    std::chrono::milliseconds m_timeout;
    QDBusObjectPath m_sessionPath;
    QString m_algorithm;
    std::unique_ptr<DhSecretSession> m_dh;
};

} // namespace velmora::secure_storage
