#pragma once
// A small client of the desktop's Secret Service over the session bus: find, read and store the
// one entry that holds the settings key. Every call ends within the given time; a failure
// throws std::runtime_error. Each client opens its own session with the service, so a service
// that was restarted meanwhile is simply met afresh.

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace velmora::secure_storage {

struct SecretSearch {
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
};

class SecretServiceClient {
public:
    explicit SecretServiceClient(std::chrono::milliseconds timeout);

    // The entries for `service`.
    QCoro::Task<SecretSearch> search(QString service);
    // The secret of an unlocked entry.
    QCoro::Task<QByteArray> secretOf(QDBusObjectPath item);
    // The keyring that new entries go to; throws when there is none or it is locked.
    QCoro::Task<QString> openDefaultCollection();
    // Stores `secret` as the entry for `service` in `collection`, replacing an older one.
    QCoro::Task<> store(QString collection, QString service, QByteArray secret);
    // Ends the session, if one was opened.
    QCoro::Task<> close();

    static constexpr const char *serviceName = "org.freedesktop.secrets";

private:
    QCoro::Task<QDBusMessage> _call(QDBusMessage message);
    QCoro::Task<QDBusObjectPath> _session();

    std::chrono::milliseconds _timeout;
    QDBusObjectPath _sessionPath;
};

} // namespace velmora::secure_storage
