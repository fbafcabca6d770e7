#include "mysql/mysql_protocol/packet/eof.h"

#include "mysql/mysql_protocol/field_codecs.h"

namespace velmora::mysql {

MySQLPacketEOF MySQLPacketEOF::decode(QByteArrayView payload)
{
    MySQLPacketEOF p;
    // 0: 0xFE, 1: warning count (not kept)
    p.statusFlags = readUint16(payload, 3); // 3: status flags
    return p;
}

} // namespace velmora::mysql
