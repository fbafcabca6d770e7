/*
 * Decodes the server's greeting and puts the login scramble together from it. decode() walks the
 * payload with a running position, since the version text has no fixed length, and the capability
 * flags it meets midway decide whether some later fields are read. scramble() then joins the two
 * parts that the packet stores apart.
 */
#include "mysql/mysql_protocol/packet/initial_handshake.h"

#include "support/errors.h"
#include "mysql/mysql_protocol/field_codecs.h"

#include <algorithm>

namespace velmora::mysql {

MySQLPacketInitialHandshake MySQLPacketInitialHandshake::decode(QByteArrayView payload)
{
    MySQLPacketInitialHandshake p;
    qsizetype pos = 0;
    p.protocolVersion = readUint8(payload, pos); // 0: protocol version
    pos += 1;
    auto [version, versionLength] = getUtf8NullTerminatedString(payload, pos);
    p.serverVersion = std::move(version); // 1: server version, NUL-terminated
    pos += versionLength;
    p.connectionID = readUint32(payload, pos); // q: connection id
    pos += 4;
    p.authPluginDataPart1 = readBytes(payload, pos, 8).toByteArray(); // q+4: scramble, part 1
    pos += 8 + 1;                                                     // q+12: filler
    const quint32 low = readUint16(payload, pos);                     // q+13: capabilities, low half
    pos += 2;
    p.charset = readUint8(payload, pos); // q+15: default character set
    pos += 1;
    p.statusFlags = readBytes(payload, pos, 2).toByteArray(); // q+16: status flags
    pos += 2;
    const quint32 high = readUint16(payload, pos); // q+18: capabilities, high half
    pos += 2;
    // The halves are apart in the packet: low 0x8200 and high 0x0008 give 0x88200, which has both
    // flags tested below. Being quint32, high can be shifted without overflowing a signed int.
    p.capabilityFlags = low | (high << 16);
    qsizetype authDataLength = 0; // q+20: auth plugin data length
    if (p.capabilityFlags & capabilityPluginAuth)
        authDataLength = readUint8(payload, pos);
    // Skipped even without plugin authentication, because the length byte holds its place in the
    // packet either way.
    pos += 1 + 10;                                        // q+21: reserved
    if (p.capabilityFlags & capabilitySecureConnection) { // q+31: scramble, part 2
        // At least 13 bytes are taken: a length of 21 gives 21 - 8 = 13, and an absent one gives
        // max(13, -8) = 13, which needs the signed type.
        const qsizetype length = std::max<qsizetype>(13, authDataLength - 8);
        p.authPluginDataPart2 = readBytes(payload, pos, length).toByteArray();
        pos += length;
    }
    if (p.capabilityFlags & capabilityPluginAuth) // plugin name, NUL-terminated
        p.authPluginName = getUtf8NullTerminatedString(payload, pos).first;
    return p;
}

QByteArray MySQLPacketInitialHandshake::scramble() const
{
    if (!authPluginDataPart2)
        throw AbsentValueError(QStringLiteral("The server's handshake carries no second part of the scramble"));
    // The first 12 bytes of part 2 complete the 8 of part 1 to 20; decode() reads 13 or more, and
    // the rest stays out of the digests.
    return authPluginDataPart1 + authPluginDataPart2->first(std::min<qsizetype>(12, authPluginDataPart2->size()));
}

// Absent optional fields print as null, and the scramble parts and status flags as byte lists.
QString MySQLPacketInitialHandshake::toString() const
{
    const auto bytes = [](const QByteArray &b) { return byteListText(b); };
    return QStringLiteral("MySQLPacketInitialHandshake:\n") + QStringLiteral("authPluginDataPart1: ")
           + bytes(authPluginDataPart1) + QStringLiteral(",\n") + QStringLiteral("authPluginDataPart2: ")
           + (authPluginDataPart2 ? bytes(*authPluginDataPart2) : QStringLiteral("null")) + QStringLiteral(",\n")
           + QStringLiteral("authPluginName: ") + (authPluginName ? *authPluginName : QStringLiteral("null"))
           + QStringLiteral(",\n") + QStringLiteral("capabilityFlags: ") + QString::number(capabilityFlags)
           + QStringLiteral(",\n") + QStringLiteral("charset: ") + QString::number(charset) + QStringLiteral(",\n")
           + QStringLiteral("connectionID: ") + QString::number(connectionID) + QStringLiteral(",\n")
           + QStringLiteral("protocolVersion: ") + QString::number(protocolVersion) + QStringLiteral(",\n")
           + QStringLiteral("serverVersion: ") + serverVersion + QStringLiteral(",\n") + QStringLiteral("statusFlags: ")
           + bytes(statusFlags) + QStringLiteral("\n");
}

} // namespace velmora::mysql
