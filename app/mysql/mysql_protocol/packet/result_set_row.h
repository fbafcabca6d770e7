#pragma once

#include "app/mysql/mysql_protocol/packet/column_definition.h"

#include <QList>
#include <QVariant>

namespace velmora::mysql {

// One row of a text-protocol result set. Values: invalid QVariant for SQL NULL, QString
// for text, QByteArray for binary BLOBs and BIT, the parsed value for JSON.
class MySQLResultSetRowPacket final : public MySQLServerPacketPayload {
public:
    static MySQLResultSetRowPacket decode(QByteArrayView payload, const QList<MySQLColumnDefinitionPacket> &columns);

    QList<QVariant> values;

    QString className() const override { return QStringLiteral("MySQLResultSetRowPacket"); }
};

// JSON text as a value: maps, lists, numbers, strings, booleans; the text itself when it
// is not valid JSON.
QVariant parseJsonValue(const QString &text);

} // namespace velmora::mysql
