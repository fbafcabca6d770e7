/*
 * Declares the login reply and the two password digests it can carry. A reply is made by one of
 * the create methods, adjusted through its public fields if need be, and then turned into bytes by
 * encode().
 */
#pragma once

#include "mysql/mysql_protocol/packet.h"
#include "mysql/mysql_protocol/packet/initial_handshake.h"

#include <optional>

namespace velmora::mysql {

// protocol 4.1, secure connection, multi statements and results, plugin auth, length-encoded auth data
inline constexpr quint32 clientCapabilityFlags = 0x2B8200;
// 50 MiB (52,428,800 bytes), announced to the server in the reply.
inline constexpr quint32 clientMaxPacketSize = 0x3200000;

// Authentication digests; passwords enter them as UTF-8.
QByteArray nativePasswordAuth(const QByteArray &scramble20, const QString &password);
// Gives 32 bytes where the native digest gives 20; both give none for an empty password.
QByteArray cachingSha2PasswordAuth(const QByteArray &scramble20, const QString &password);

// The client's answer to the server's handshake.
class MySQLPacketHandshakeResponse41 final : public MySQLPacketPayload {
public:
    static MySQLPacketHandshakeResponse41 createWithNativePassword(const MySQLPacketInitialHandshake &handshake,
                                                                   const QString &password, const QString &userName);
    static MySQLPacketHandshakeResponse41 createWithCachingSha2Password(const MySQLPacketInitialHandshake &handshake,
                                                                        const QString &password,
                                                                        const QString &userName);
    static MySQLPacketHandshakeResponse41 createWithSha256Password(const MySQLPacketInitialHandshake &handshake,
                                                                   const QString &password, const QString &userName);

    quint32 capabilityFlags = clientCapabilityFlags;
    quint32 maxPacketSize = clientMaxPacketSize;
    // Taken from the server's handshake by the create methods.
    quint8 characterSet = 0;
    QByteArray authResponse;
    QString authPluginName;
    QString userName;
    // Left unset by the create methods; a value makes encode() add the name and its capability
    // flag.
    std::optional<QString> database;

    QByteArray encode() const override;
};

} // namespace velmora::mysql
