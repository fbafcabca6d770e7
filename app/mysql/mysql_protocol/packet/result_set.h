#pragma once

#include "app/mysql/mysql_protocol/packet/result_set_row.h"

#include <memory>

namespace velmora::mysql {

// The column definitions and rows of one result set, as a query response delivered them.
class MySQLPacketResultSet final : public MySQLServerPacketPayload {
public:
    std::shared_ptr<const QList<MySQLColumnDefinitionPacket>> columns;
    QList<MySQLResultSetRowPacket> rows;

    QString className() const override { return QStringLiteral("MySQLPacketResultSet"); }
};

} // namespace velmora::mysql
