#pragma once

#include "mysql/mysql_protocol/packet.h"

namespace velmora::mysql {

// COM_QUERY: 0x03 and the statement text, unterminated.
class MySQLPacketCommQuery final : public MySQLPacketPayload {
public:
    explicit MySQLPacketCommQuery(QString query) : query(std::move(query)) {}
    QString query;
    QByteArray encode() const override;
};

} // namespace velmora::mysql
