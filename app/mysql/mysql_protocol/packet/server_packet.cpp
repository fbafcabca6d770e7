/*
 * Gives server-sent packets one shared encode() that throws, naming the concrete class through
 * className().
 */
#include "mysql/mysql_protocol/packet/server_packet.h"

#include "support/errors.h"

namespace velmora::mysql {

QByteArray MySQLServerPacketPayload::encode() const
{
    throw UnimplementedError(QStringLiteral("Encode not implementado for ") + className());
}

} // namespace velmora::mysql
