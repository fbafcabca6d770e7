#pragma once

#include "mysql/mysql_protocol/packet.h"

namespace velmora::mysql {

// COM_QUIT: the single byte 0x01.
class MySQLPacketCommQuit final : public MySQLPacketPayload {
public:
    QByteArray encode() const override { return QByteArray(1, '\x01'); }
};

} // namespace velmora::mysql
