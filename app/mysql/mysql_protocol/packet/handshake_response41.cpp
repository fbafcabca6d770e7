/*
 * Turns a password and the server's handshake into the login reply. A create method starts from
 * baseResponse(), which echoes the server's character set, then fills in the digest and plugin
 * name; the database can still be set before encode() writes the fields out. The digest functions
 * mix the password hash with the server's scramble, so the same password gives another answer for
 * another scramble.
 */
#include "mysql/mysql_protocol/packet/handshake_response41.h"

#include "mysql/mysql_protocol/field_codecs.h"

#include <QCryptographicHash>

namespace velmora::mysql {

namespace {

// The result is as long as a, and b repeats if shorter; b must not be empty, because its size is
// the divisor. Both callers pass two digests of equal length.
QByteArray xorBytes(const QByteArray &a, const QByteArray &b)
{
    QByteArray out(a.size(), '\0');
    for (qsizetype i = 0; i < a.size(); ++i)
        out[i] = char(a[i] ^ b[i % b.size()]);
    return out;
}

QByteArray sha1(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}
QByteArray sha256(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

// An empty password answers with no auth data: servers check an empty answer against an
// empty stored password and refuse a digest of the empty text.
QByteArray nativePasswordAuth(const QByteArray &scramble20, const QString &password)
{
    if (password.isEmpty())
        return {};
    // SHA1(pw) XOR SHA1(scramble + SHA1(SHA1(pw)))
    const QByteArray stage1 = sha1(password.toUtf8());
    // The scramble comes before the double hash here and after it in cachingSha2PasswordAuth();
    // swapping the order gives a digest the server refuses.
    return xorBytes(stage1, sha1(scramble20 + sha1(stage1)));
}

QByteArray cachingSha2PasswordAuth(const QByteArray &scramble20, const QString &password)
{
    if (password.isEmpty())
        return {};
    // SHA256(pw) XOR SHA256(SHA256(SHA256(pw)) + scramble)
    const QByteArray stage1 = sha256(password.toUtf8());
    return xorBytes(stage1, sha256(sha256(stage1) + scramble20));
}

namespace {
MySQLPacketHandshakeResponse41 baseResponse(const MySQLPacketInitialHandshake &handshake, const QString &userName)
{
    MySQLPacketHandshakeResponse41 r;
    r.characterSet = handshake.charset;
    r.userName = userName;
    return r;
}
} // namespace

MySQLPacketHandshakeResponse41 MySQLPacketHandshakeResponse41::createWithNativePassword(
    const MySQLPacketInitialHandshake &handshake, const QString &password, const QString &userName)
{
    auto r = baseResponse(handshake, userName);
    r.authResponse = nativePasswordAuth(handshake.scramble(), password);
    r.authPluginName = handshake.authPluginName.value_or(QString());
    return r;
}

MySQLPacketHandshakeResponse41 MySQLPacketHandshakeResponse41::createWithCachingSha2Password(
    const MySQLPacketInitialHandshake &handshake, const QString &password, const QString &userName)
{
    auto r = baseResponse(handshake, userName);
    r.authResponse = cachingSha2PasswordAuth(handshake.scramble(), password);
    r.authPluginName = handshake.authPluginName.value_or(QString());
    return r;
}

// Sends no digest, so authResponse stays empty, and names the plugin outright instead of taking it
// from the handshake.
MySQLPacketHandshakeResponse41 MySQLPacketHandshakeResponse41::createWithSha256Password(
    const MySQLPacketInitialHandshake &handshake, const QString &password, const QString &userName)
{
    Q_UNUSED(password);
    auto r = baseResponse(handshake, userName);
    r.authPluginName = QStringLiteral("sha256_password");
    return r;
}

QByteArray MySQLPacketHandshakeResponse41::encode() const
{
    quint32 flags = capabilityFlags;
    // The flag is raised in the local copy, so the default 0x2B8200 goes out as 0x2B8208 and the
    // object stays unchanged.
    if (database)
        flags |= capabilityConnectWithDb;
    ByteWriter w(128);
    w.writeUint32(flags);
    w.writeUint32(maxPacketSize);
    w.writeUint8(characterSet);
    w.writeZeros(23);
    w.writeBytes(userName.toUtf8());
    w.writeUint8(0);
    if (flags & capabilitySecureConnection) {
        // A 20-byte digest goes out as the length byte 0x14 and its bytes, an empty one as a
        // single 0x00.
        writeVariableEncInt(w, quint64(authResponse.size()));
        w.writeBytes(authResponse);
    }
    if (database && (flags & capabilityConnectWithDb)) {
        w.writeBytes(database->toUtf8());
        w.writeUint8(0);
    }
    if (flags & capabilityPluginAuth) {
        w.writeBytes(authPluginName.toUtf8());
        w.writeUint8(0);
    }
    return w.takeBytes();
}

} // namespace velmora::mysql
