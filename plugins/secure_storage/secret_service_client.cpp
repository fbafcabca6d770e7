/*
 * Speaks the Secret Service's D-Bus protocol in coroutines that build a method call, hand it to
 * `_call` and take the reply apart once the number of its arguments is checked. Reading and
 * storing a secret go through `_session` first, which opens a session on first use and keeps its
 * state in members; searching and finding the default keyring need none. Whether `m_dh` is set
 * decides if secret bytes are encrypted or pass as they are, so it belongs together with the
 * session path and the algorithm name, and `close` clears all three. A call made after `close`
 * opens a new session.
 */
#include "secret_service_client.h"

#include "secret_session.h"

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
    // As `store` sends it: the IV in an encrypted session, empty in a plain one.
    QByteArray parameters;
    // Ciphertext in an encrypted session, otherwise the secret's own bytes.
    QByteArray value;
    QString contentType;
};

// The structure and the order of its fields give the wire signature, so a field moved here must
// move in the reader below too, or a byte array lands in the wrong place without a type error.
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

// Lets a Secret sit in a QVariant, which is how `store` appends one to a message.
Q_DECLARE_METATYPE(Secret)

namespace velmora::secure_storage {

namespace {

const QString root = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// Qt D-Bus can marshal a type of our own only once its operators are registered, so the
// constructor calls this before the client builds a message. The local static runs the
// registration once per process, however many clients are made.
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
    return QDBusMessage::createMethodCall(QString::fromLatin1(SecretServiceClient::serviceName), path, interface, name);
}

} // namespace

// The base class is initialised before `m_name`, so `name` is still whole when the text is put
// together and may be moved afterwards. The bare error name is kept apart from the text because
// `_session` compares it.
SecretServiceError::SecretServiceError(QString name, const QString &message)
    : std::runtime_error((name + QStringLiteral(": ") + message).toStdString())
    , m_name(std::move(name))
{
}

SecretServiceClient::SecretServiceClient(std::chrono::milliseconds timeout) : m_timeout(timeout)
{
    registerTypes();
}

SecretServiceClient::~SecretServiceClient()
{
    close();
}

// Turns failures into two kinds of exception: a missing answer is a plain std::runtime_error, any
// other error reply a SecretServiceError with its D-Bus name. `_session` catches only the second
// kind, so a service that is merely slow never causes the fallback to an unencrypted session.
QCoro::Task<QDBusMessage> SecretServiceClient::_call(QDBusMessage message)
{
    // Copied into the coroutine's frame, so that nothing after the suspension reads a member.
    const std::chrono::milliseconds timeout = m_timeout;
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message, int(timeout.count()));
    co_await call;
    QDBusMessage reply = call.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
            throw std::runtime_error("no answer within " + std::to_string(timeout.count()) + " ms");
        throw SecretServiceError(reply.errorName(), reply.errorMessage());
    }
    co_return reply;
}

// Gives the path of the open session or negotiates one. An attempt sends our public value and
// derives the AES key from the service's answer; success leaves the path filled, which ends the
// loop. An attempt set aside is closed, which empties the path and lets the next one run. After
// eight such attempts the path is still empty and the function throws.
QCoro::Task<QDBusObjectPath> SecretServiceClient::_session()
{
    // A session whose shared secret begins with a zero byte is set aside (see DhSecretSession);
    // that happens once in 256, so a few tries always find one.
    for (int attempt = 0; m_sessionPath.path().isEmpty() && attempt < 8; ++attempt) {
        // A new key pair for each attempt changes the shared secret even if the service were to
        // answer with the same public value again.
        auto dh = std::make_unique<DhSecretSession>();
        QDBusMessage open = method(root, serviceInterface, QStringLiteral("OpenSession"));
        open << QString::fromLatin1(DhSecretSession::algorithm) << QVariant::fromValue(QDBusVariant(dh->publicKey()));
        QDBusMessage reply;
        bool notSupported = false;
        try {
            QCoro::Task<QDBusMessage> called = _call(open);
            reply = co_await called;
        } catch (const SecretServiceError &e) {
            if (e.name() != QLatin1String("org.freedesktop.DBus.Error.NotSupported"))
                throw;
            // co_await is not allowed inside a handler, so the refusal is only noted here and the
            // plain call follows after it.
            notSupported = true;
        }
        if (notSupported) {
            // Only a service without encrypted sessions gets the key as it is.
            QDBusMessage plain = method(root, serviceInterface, QStringLiteral("OpenSession"));
            plain << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
            QCoro::Task<QDBusMessage> plainCalled = _call(plain);
            const QDBusMessage plainReply = co_await plainCalled;
            if (plainReply.arguments().size() < 2)
                throw std::runtime_error("the Secret Service opened no session");
            // The first argument holds no key in a plain session and is not read. `m_dh` stays
            // null, which makes `secretOf` and `store` leave the bytes as they are.
            m_sessionPath = plainReply.arguments().at(1).value<QDBusObjectPath>();
            m_algorithm = QStringLiteral("plain");
            break;
        }
        if (reply.arguments().size() < 2)
            throw std::runtime_error("the Secret Service opened no session");
        // Kept before the key is looked at, because `close` needs the path to end the service's
        // side when the key turns out to be missing, invalid or unusable.
        m_sessionPath = reply.arguments().at(1).value<QDBusObjectPath>();
        m_algorithm = QString::fromLatin1(DhSecretSession::algorithm);
        const QVariant output = reply.arguments().at(0).value<QDBusVariant>().variant();
        if (output.typeId() != QMetaType::QByteArray) {
            close();
            throw std::runtime_error("the Secret Service sent no session key");
        }
        bool derived = false;
        try {
            derived = dh->deriveKey(output.toByteArray());
        } catch (...) {
            close();
            throw;
        }
        if (derived)
            m_dh = std::move(dh);
        else
            close();
    }
    if (m_sessionPath.path().isEmpty())
        throw std::runtime_error("the Secret Service opened no usable session");
    QDBusObjectPath session = m_sessionPath;
    co_return session;
}

// Works without a session, since the reply holds object paths and no secrets. Two empty lists are
// a normal result, not an error.
QCoro::Task<SecretSearch> SecretServiceClient::search(SecretAttributes attributes)
{
    QDBusMessage search = method(root, serviceInterface, QStringLiteral("SearchItems"));
    search << QVariant::fromValue(attributes);
    QCoro::Task<QDBusMessage> called = _call(search);
    const QDBusMessage reply = co_await called;
    if (reply.arguments().size() < 2)
        throw std::runtime_error("the Secret Service gave no search result");
    SecretSearch result;
    // Both lists have the same type, so only their position tells them apart: unlocked entries
    // first, locked ones second.
    result.unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    result.locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    co_return result;
}

// The session has to be open before the call, because GetSecret takes its path as the argument and
// the answer is tied to it.
QCoro::Task<QByteArray> SecretServiceClient::secretOf(QDBusObjectPath item)
{
    QCoro::Task<QDBusObjectPath> opened = _session();
    const QDBusObjectPath session = co_await opened;
    QDBusMessage get = method(item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("GetSecret"));
    get << QVariant::fromValue(session);
    QCoro::Task<QDBusMessage> called = _call(get);
    const QDBusMessage reply = co_await called;
    if (reply.arguments().isEmpty())
        throw std::runtime_error("the Secret Service gave no secret");
    Secret secret = qdbus_cast<Secret>(reply.arguments().first());
    // A secret of another session would be nonsense to us (or meant for someone else).
    if (secret.session.path() != session.path())
        throw std::runtime_error("the Secret Service sent a secret of another session");
    // Without `m_dh` the session is plain and the parameters are ignored. With it, a wrong IV
    // length or bad padding makes `decrypt` throw, so no partly decrypted value is returned.
    QByteArray value = m_dh ? m_dh->decrypt(secret.parameters, secret.value) : secret.value;
    secret.value.fill('\0');
    co_return value;
}

// Takes two calls, one to resolve the "default" alias to a collection and one to read that
// collection's Locked property. The path it gives is what `store` expects as `collection`.
QCoro::Task<QString> SecretServiceClient::openDefaultCollection()
{
    QDBusMessage readAlias = method(root, serviceInterface, QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    QCoro::Task<QDBusMessage> aliasCall = _call(readAlias);
    const QDBusMessage alias = co_await aliasCall;
    const QString collection = alias.arguments().isEmpty() ? QString()
                                                           : alias.arguments().first().value<QDBusObjectPath>().path();
    // An alias that points to nothing comes back as "/", which is a valid object path but no
    // collection. The empty string covers a reply without a usable path.
    if (collection.isEmpty() || collection == u'/')
        throw std::runtime_error("the Secret Service has no default keyring");

    QDBusMessage getLocked = method(collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"));
    getLocked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    QCoro::Task<QDBusMessage> lockedCall = _call(getLocked);
    const QDBusMessage locked = co_await lockedCall;
    const QVariant value = locked.arguments().isEmpty() ? QVariant()
                                                        : locked.arguments().first().value<QDBusVariant>().variant();
    // Anything but a boolean counts as locked, so a path is returned only when the service has
    // plainly said false.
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
    // Wrapped as SecretAttributes so that it is marshalled as a dictionary of strings; a
    // QVariantMap here would become a dictionary of variants.
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes));
    QDBusMessage create = method(collection, QStringLiteral("org.freedesktop.Secret.Collection"),
                                 QStringLiteral("CreateItem"));
    // Filled as for a plain session first. In an encrypted one the parameters and the value are
    // replaced together, since an IV only fits the ciphertext made with it.
    Secret sent{session, QByteArray(), secret, QStringLiteral("application/octet-stream")};
    if (m_dh) {
        DhSecretSession::Encrypted encrypted = m_dh->encrypt(secret);
        sent.parameters = encrypted.iv;
        sent.value = encrypted.value;
    }
    // The arguments go in the order CreateItem takes them; the last one asks it to replace a
    // matching entry instead of adding a second.
    create << properties << QVariant::fromValue(sent) << true;
    QCoro::Task<QDBusMessage> called = _call(create);
    const QDBusMessage reply = co_await called;
    // A prompt would wait for a person; a store that needs one has not stored anything.
    if (reply.arguments().size() < 2 || reply.arguments().at(1).value<QDBusObjectPath>().path() != QLatin1String("/"))
        throw std::runtime_error("the Secret Service asks for confirmation to store the key");
}

// May be called again or with nothing open: the key and the algorithm are cleared first, and
// without a path nothing is sent. `_session` also uses it to undo an attempt that failed after the
// service had opened its side.
void SecretServiceClient::close()
{
    m_dh.reset();
    m_algorithm.clear();
    if (m_sessionPath.path().isEmpty())
        return;
    // Sent without waiting: a service that does not answer must not hold up whoever closes,
    // and the bus delivers it after every call made before it.
    QDBusConnection::sessionBus().send(
        method(m_sessionPath.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close")));
    // Emptied only after the message has been built from it. The empty path is what tells
    // `_session` to open a new session.
    m_sessionPath = {};
}

} // namespace velmora::secure_storage
