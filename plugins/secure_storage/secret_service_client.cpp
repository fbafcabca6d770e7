#include "secret_service_client.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMap>

#include <qcoro/qcorodbuspendingcall.h>

#include <stdexcept>

namespace {

// The service's (oayays) secret: session, parameters, value, content type.
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &out, const Secret &s)
{
    out.beginStructure();
    out << s.session << s.parameters << s.value << s.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, Secret &s)
{
    in.beginStructure();
    in >> s.session >> s.parameters >> s.value >> s.contentType;
    in.endStructure();
    return in;
}

} // namespace

Q_DECLARE_METATYPE(Secret)

namespace velmora::secure_storage {

namespace {

const QString root = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Secret>();
        qDBusRegisterMetaType<SecretAttributes>();
        return true;
    }();
    (void)registered;
}

QDBusMessage method(const QString &path, const QString &interface, const QString &name)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(SecretServiceClient::serviceName), path,
                                          interface, name);
}

} // namespace

SecretServiceClient::SecretServiceClient(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
    registerTypes();
}

QCoro::Task<QDBusMessage> SecretServiceClient::_call(QDBusMessage message)
{
    const std::chrono::milliseconds timeout = m_timeout;
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message, int(timeout.count()));
    co_await call;
    QDBusMessage reply = call.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
            throw std::runtime_error("no answer within " + std::to_string(timeout.count()) + " ms");
        throw std::runtime_error((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
    }
    co_return reply;
}

QCoro::Task<QDBusObjectPath> SecretServiceClient::_session()
{
    if (m_sessionPath.path().isEmpty()) {
        // The bus between this process and the service is private to the user, so the secret
        // travels as it is ("plain"), as other clients of the service do by default.
        QDBusMessage open = method(root, serviceInterface, QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        QCoro::Task<QDBusMessage> called = _call(open);
        const QDBusMessage reply = co_await called;
        if (reply.arguments().size() < 2)
            throw std::runtime_error("the Secret Service opened no session");
        m_sessionPath = reply.arguments().at(1).value<QDBusObjectPath>();
    }
    QDBusObjectPath session = m_sessionPath;
    co_return session;
}

QCoro::Task<SecretSearch> SecretServiceClient::search(SecretAttributes attributes)
{
    QDBusMessage search = method(root, serviceInterface, QStringLiteral("SearchItems"));
    search << QVariant::fromValue(attributes);
    QCoro::Task<QDBusMessage> called = _call(search);
    const QDBusMessage reply = co_await called;
    if (reply.arguments().size() < 2)
        throw std::runtime_error("the Secret Service gave no search result");
    SecretSearch result;
    result.unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    result.locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    co_return result;
}

QCoro::Task<QByteArray> SecretServiceClient::secretOf(QDBusObjectPath item)
{
    QCoro::Task<QDBusObjectPath> opened = _session();
    const QDBusObjectPath session = co_await opened;
    QDBusMessage get = method(item.path(), QStringLiteral("org.freedesktop.Secret.Item"),
                              QStringLiteral("GetSecret"));
    get << QVariant::fromValue(session);
    QCoro::Task<QDBusMessage> called = _call(get);
    const QDBusMessage reply = co_await called;
    if (reply.arguments().isEmpty())
        throw std::runtime_error("the Secret Service gave no secret");
    const Secret secret = qdbus_cast<Secret>(reply.arguments().first());
    QByteArray value = secret.value;
    co_return value;
}

QCoro::Task<QString> SecretServiceClient::openDefaultCollection()
{
    QDBusMessage readAlias = method(root, serviceInterface, QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    QCoro::Task<QDBusMessage> aliasCall = _call(readAlias);
    const QDBusMessage alias = co_await aliasCall;
    const QString collection =
        alias.arguments().isEmpty() ? QString() : alias.arguments().first().value<QDBusObjectPath>().path();
    if (collection.isEmpty() || collection == u'/')
        throw std::runtime_error("the Secret Service has no default keyring");

    QDBusMessage getLocked = method(collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"));
    getLocked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    QCoro::Task<QDBusMessage> lockedCall = _call(getLocked);
    const QDBusMessage locked = co_await lockedCall;
    const QVariant value = locked.arguments().isEmpty()
        ? QVariant()
        : locked.arguments().first().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool || value.toBool())
        throw std::runtime_error("the keyring is locked");
    co_return collection;
}

QCoro::Task<> SecretServiceClient::store(QString collection, SecretAttributes attributes, QString label,
                                         QByteArray secret)
{
    QCoro::Task<QDBusObjectPath> opened = _session();
    const QDBusObjectPath session = co_await opened;
    QVariantMap properties;
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Label"), label);
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes));
    QDBusMessage create = method(collection, QStringLiteral("org.freedesktop.Secret.Collection"),
                                 QStringLiteral("CreateItem"));
    create << properties
           << QVariant::fromValue(Secret{session, QByteArray(), secret,
                                         QStringLiteral("application/octet-stream")})
           << true;
    QCoro::Task<QDBusMessage> called = _call(create);
    const QDBusMessage reply = co_await called;
    // A prompt would wait for a person; a store that needs one has not stored anything.
    if (reply.arguments().size() < 2
        || reply.arguments().at(1).value<QDBusObjectPath>().path() != QLatin1String("/"))
        throw std::runtime_error("the Secret Service asks for confirmation to store the key");
}

QCoro::Task<> SecretServiceClient::close()
{
    if (m_sessionPath.path().isEmpty())
        co_return;
    QDBusMessage close = method(m_sessionPath.path(), QStringLiteral("org.freedesktop.Secret.Session"),
                                QStringLiteral("Close"));
    m_sessionPath = {};
    QCoro::Task<QDBusMessage> called = _call(close);
    co_await called;
}

} // namespace velmora::secure_storage
