#include "mysql/mysql_protocol/packet/extra_auth_data.h"

#include "mysql/mysql_protocol/field_codecs.h"

namespace velmora::mysql {

MySQLPacketExtraAuthData MySQLPacketExtraAuthData::decode(QByteArrayView payload)
{
    MySQLPacketExtraAuthData p;
    readUint8(payload, 0);                       // 0: 0x01 marker
    p.pluginData = getUtf8StringEOF(payload, 1); // 1: data to the end
    return p;
}

} // namespace velmora::mysql
