/*
 * Builds the command payload, converting the statement text to UTF-8.
 */
#include "mysql/mysql_protocol/packet/comm_query.h"

namespace velmora::mysql {

QByteArray MySQLPacketCommQuery::encode() const
{
    return QByteArray(1, '\x03') + query.toUtf8();
}

} // namespace velmora::mysql
