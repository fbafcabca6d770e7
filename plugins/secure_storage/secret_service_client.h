#pragma once
// A small client of the desktop's Secret Service over the session bus: find, read and store the
// one entry that holds the settings key. Every call ends within the given time; a failure
// throws std::runtime_error. Each client opens its own session with the service, so a service
// that was restarted meanwhile is simply met afresh.

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace velmora::secure_storage {

using SecretAttributes = QMap<QString, QString>;

struct SecretSearch {
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
};

class SecretServiceClient {
public:
    explicit SecretServiceClient(std::chrono::milliseconds timeout);

    // The entries with these attributes.
    QCoro::Task<SecretSearch> search(SecretAttributes attributes);
    // The secret of an unlocked entry.
    QCoro::Task<QByteArray> secretOf(QDBusObjectPath item);
    // The keyring that new entries go to; throws when there is none or it is locked.
    QCoro::Task<QString> openDefaultCollection();
    // Stores `secret` as the entry with these attributes in `collection`, replacing an older one.
    QCoro::Task<> store(QString collection, SecretAttributes attributes, QString label, QByteArray secret);
    // Ends the session, if one was opened.
    QCoro::Task<> close();

    static constexpr const char *serviceName = "org.freedesktop.secrets";

private:
    QCoro::Task<QDBusMessage> _call(QDBusMessage message);
    QCoro::Task<QDBusObjectPath> _session();

    std::chrono::milliseconds m_timeout;
    QDBusObjectPath m_sessionPath;
};

} // namespace velmora::secure_storage
