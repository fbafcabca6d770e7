/*
 * Reads the length-encoded integer that opens a result set; bytes after it in the payload are
 * ignored.
 */
#include "mysql/mysql_protocol/packet/column_count.h"

#include "mysql/mysql_protocol/field_codecs.h"

namespace velmora::mysql {

MySQLPacketColumnCount MySQLPacketColumnCount::decode(QByteArrayView payload)
{
    MySQLPacketColumnCount p;
    p.columnCount = getVariableEncInt(payload, 0).first; // 0: length-encoded count
    return p;
}

} // namespace velmora::mysql
