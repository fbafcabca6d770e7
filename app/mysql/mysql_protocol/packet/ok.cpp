/*
 * Reads the marker and status flags of an OK packet, stepping over the two length-encoded counters
 * between them.
 */
#include "mysql/mysql_protocol/packet/ok.h"

#include "mysql/mysql_protocol/field_codecs.h"

namespace velmora::mysql {

MySQLPacketOK MySQLPacketOK::decode(QByteArrayView payload)
{
    MySQLPacketOK p;
    p.header = readUint8(payload, 0); // 0: 0x00
    qsizetype pos = 1;
    pos += getVariableEncInt(payload, pos).second; // affected rows
    pos += getVariableEncInt(payload, pos).second; // last insert id
    // A payload that ends earlier leaves the flags at 0.
    if (payload.size() - pos >= 2)                 // status flags
        p.statusFlags = readUint16(payload, pos);
    return p;
}

} // namespace velmora::mysql
