#include "mysql/mysql_protocol/packet/error.h"

#include "mysql/mysql_protocol/field_codecs.h"

namespace velmora::mysql {

MySQLPacketError MySQLPacketError::decode(QByteArrayView payload)
{
    MySQLPacketError p;
    // 0: 0xFF marker, not verified
    p.errorCode = readUint16(payload, 1); // 1: error code
    qsizetype pos = 3;
    // 3: '#' and a 5-character SQL state. Errors sent before the login (too many
    // connections, host not allowed) have none, and their message starts right here.
    if (payload.size() > pos && payload[pos] == '#')
        pos += 6;
    // Message to the end. Its length is the server's to choose, and it ends up in an alert.
    p.errorMessage = textPreview(getUtf8StringEOF(payload, pos), errorMessageLimit);
    return p;
}

} // namespace velmora::mysql
