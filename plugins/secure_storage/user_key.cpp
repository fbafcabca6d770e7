/*
 * Obtains the key that seals the settings, either from a key file or from the Secret Service over
 * the session bus. Both routes report through KeyAnswer, and failures along the way become
 * Unavailable, so that a caller makes a new key only after a definite Absent. New keys are
 * returned as Found only once they have been stored. exists() stands apart: it decides whether a
 * service can be used at all, and throws when the bus gives no usable reply.
 */
#include "user_key.h"

#include "posix_file_access.h"
#include "sealed_protector.h"
#include "secret_service_client.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorodbuspendingcall.h>

#include <memory>

namespace velmora::secure_storage {

namespace {

using store::SealedProtector;

const QString secretsName = QStringLiteral("org.freedesktop.secrets");

// Copies by length, so zero bytes inside a key survive.
QByteArray toQt(const store::Bytes &b)
{
    return QByteArray(b.data(), qsizetype(b.size()));
}

// A failed or timed-out call comes back as an error message, not as an exception, so callers must
// check the reply's type before using its arguments.
QCoro::Task<QDBusMessage> callBus(QDBusMessage message, std::chrono::milliseconds timeout)
{
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message, int(timeout.count()));
    co_await call;
    QDBusMessage reply = call.reply();
    co_return reply;
}

} // namespace

KeyAnswer readKeyFile(const QString &path)
{
    const store::FileContent content = store::readWholeFile(QFile::encodeName(path).toStdString());
    switch (content.status) {
    case store::FileContent::Status::Missing:
        return KeyAnswer::absent();
    case store::FileContent::Status::Unreadable:
        // A key that is there but cannot be read must never be replaced.
        return KeyAnswer::unavailable(
            QStringLiteral("cannot read the key file %1: %2").arg(path, QString::fromStdString(content.error)));
    case store::FileContent::Status::Present:
        break;
    }
    // A file of the wrong length cannot be a key. Absent lets loadOrCreateKeyFile() replace it,
    // whereas Unavailable would block every later attempt.
    if (content.bytes.size() != SealedProtector::keySize)
        return KeyAnswer::absent();
    return KeyAnswer::found(toQt(content.bytes));
}

KeyAnswer loadOrCreateKeyFile(const QString &path)
{
    KeyAnswer answer = readKeyFile(path);
    // Found and Unavailable both end here; going on with an unreadable file would overwrite a key
    // that may still be good.
    if (answer.kind != KeyAnswer::Kind::Absent)
        return answer;
    try {
        const std::string native = QFile::encodeName(path).toStdString();
        // The folder must exist before the file can be put in it.
        store::makePrivateFolder(QFile::encodeName(QFileInfo(path).path()).toStdString());
        const store::Bytes key = SealedProtector::generateKey();
        // The key is handed out only after this succeeds. Otherwise settings could be sealed with
        // a key that exists nowhere once the process ends.
        store::replaceFileAtomically(native, key);
        return KeyAnswer::found(toQt(key));
    } catch (const std::exception &e) {
        return KeyAnswer::unavailable(QString::fromUtf8(e.what()));
    }
}

SecretServiceKey::SecretServiceKey(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{
}

// Asks the bus two questions in turn: does the service's name have an owner now, and if not, could
// the bus start it on demand. A service that is installed but not yet running thus counts as
// present.
QCoro::Task<bool> SecretServiceKey::exists() const
{
    // Copied before the first suspension, so the later steps do not depend on the object.
    const std::chrono::milliseconds timeout = m_timeout;
    if (!QDBusConnection::sessionBus().isConnected())
        co_return false; // no session bus, so no Secret Service on it
    const QString bus = QStringLiteral("org.freedesktop.DBus");
    const QString path = QStringLiteral("/org/freedesktop/DBus");
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(bus, path, bus, QStringLiteral("NameHasOwner"));
    hasOwner << secretsName;
    QCoro::Task<QDBusMessage> ownerCall = callBus(hasOwner, timeout);
    const QDBusMessage owner = co_await ownerCall;
    // An error must not turn into false: the caller takes false as leave to seal a new file with
    // the key file.
    if (owner.type() != QDBusMessage::ReplyMessage || owner.arguments().isEmpty())
        throw std::runtime_error("the session bus did not answer: " + owner.errorMessage().toStdString());
    if (owner.arguments().first().toBool())
        co_return true;
    QCoro::Task<QDBusMessage> activatableCall = callBus(
        QDBusMessage::createMethodCall(bus, path, bus, QStringLiteral("ListActivatableNames")), timeout);
    const QDBusMessage activatable = co_await activatableCall;
    if (activatable.type() != QDBusMessage::ReplyMessage || activatable.arguments().isEmpty())
        throw std::runtime_error("the session bus did not answer: " + activatable.errorMessage().toStdString());
    co_return activatable.arguments().first().toStringList().contains(secretsName);
}

// Entries are found by exactly these pairs and create() stores under the same ones. Changing
// either text leaves existing keys unfound.
SecretAttributes SecretServiceKey::attributes(const QString &service)
{
    return {{QStringLiteral("xdg:schema"), QStringLiteral("org.velmora.SettingsKey")},
            {QStringLiteral("service"), service}};
}

// As the keychain library of earlier releases stored the key: base64 text under its schema.
SecretAttributes SecretServiceKey::earlierAttributes(const QString &service)
{
    return {{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
            {QStringLiteral("server"), service},
            {QStringLiteral("user"), QStringLiteral("settings-key")}};
}

QCoro::Task<KeyAnswer> SecretServiceKey::read() const
{
    QCoro::Task<KeyAnswer> answer = _read(attributes(m_service));
    KeyAnswer key = co_await answer;
    co_return key;
}

// Differs from read() only in the attributes searched for; _read() copes with the base64 form kept
// there.
QCoro::Task<KeyAnswer> SecretServiceKey::readEarlier() const
{
    QCoro::Task<KeyAnswer> answer = _read(earlierAttributes(m_service));
    KeyAnswer key = co_await answer;
    co_return key;
}

QCoro::Task<KeyAnswer> SecretServiceKey::_read(SecretAttributes attributes) const
{
    // A copy in the coroutine's frame, so that the timeout does not depend on the caller's object
    // after a suspension.
    const SecretServiceKey self = *this;
    std::optional<KeyAnswer> answer;
    try {
        SecretServiceClient client(self.m_timeout);
        QCoro::Task<SecretSearch> searched = client.search(attributes);
        const SecretSearch found = co_await searched;
        // An unlocked match wins even if locked ones exist too, and of several unlocked matches
        // just the first is used.
        if (!found.unlocked.isEmpty()) {
            QCoro::Task<QByteArray> secret = client.secretOf(found.unlocked.first());
            QByteArray key = co_await secret;
            // A value of exactly keySize bytes is taken as the raw key. Anything else is tried as
            // base64, which is a third longer than the key it encodes; a decoding error yields an
            // empty array, which then fails the size test below.
            if (key.size() != qsizetype(SealedProtector::keySize))
                key = QByteArray::fromBase64(key, QByteArray::AbortOnBase64DecodingErrors);
            // An entry that holds no key seals nothing.
            answer = key.size() == qsizetype(SealedProtector::keySize) ? KeyAnswer::found(key) : KeyAnswer::absent();
        } else if (!found.locked.isEmpty()) {
            // The locked entry may well be the key, so this must not count as Absent, which would
            // let the caller create another.
            answer = KeyAnswer::unavailable(QStringLiteral("the keyring is locked"));
        } else {
            // Not found counts only where nothing can hide it: the keyring is there and open.
            QCoro::Task<QString> collection = client.openDefaultCollection();
            co_await collection;
            answer = KeyAnswer::absent();
        }
    } catch (const std::exception &e) {
        answer = KeyAnswer::unavailable(QString::fromUtf8(e.what()));
    }
    co_return *answer;
}

// Does not look for an existing entry itself, so call it only after read() has answered Absent.
QCoro::Task<KeyAnswer> SecretServiceKey::create() const
{
    const SecretServiceKey self = *this;
    const QByteArray key = toQt(SealedProtector::generateKey());
    std::optional<KeyAnswer> answer;
    try {
        SecretServiceClient client(self.m_timeout);
        QCoro::Task<QString> opened = client.openDefaultCollection();
        const QString collection = co_await opened;
        QCoro::Task<> stored = client.store(collection, attributes(self.m_service),
                                            QStringLiteral("velmora settings key (%1)").arg(self.m_service), key);
        co_await stored;
        // Set only after the store call has completed; a refusal or timeout goes to the handler
        // and the generated key is dropped.
        answer = KeyAnswer::found(key);
    } catch (const std::exception &e) {
        answer = KeyAnswer::unavailable(QString::fromUtf8(e.what()));
    }
    co_return *answer;
}

} // namespace velmora::secure_storage
