#pragma once

#include "mysql/mysql_protocol/packet/server_packet.h"

namespace velmora::mysql {

// ERR: the server refused a login or a command.
class MySQLPacketError final : public MySQLServerPacketPayload {
public:
    static MySQLPacketError decode(QByteArrayView payload);

    quint16 errorCode = 0;
    QString errorMessage;

    QString className() const override { return QStringLiteral("MySQLPacketError"); }
};

} // namespace velmora::mysql
