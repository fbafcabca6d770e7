#pragma once

#include "mysql/mysql_protocol/packet/column_definition.h"

#include <QList>
#include <QVariant>

namespace velmora::mysql {

// Where one value of a row lies in the row's payload; a negative length is SQL NULL.
struct MySQLValueSpan {
    qsizetype offset = 0;
    qsizetype length = -1;
};

// Walks one text-protocol row: one span per column, into `spans`. Text values are checked
// for UTF-8 here, so that a bad row fails its query. Raises like the decoders (RangeError
// for a short row, FormatException, MySQLProtocolException).
void scanResultSetRow(QByteArrayView payload, const QList<MySQLColumnDefinitionPacket> &columns, MySQLValueSpan *spans);
// The same with the columns' needsUtf8Check worked out once for many rows.
void scanResultSetRow(QByteArrayView payload, const QList<MySQLColumnDefinitionPacket> &columns, const bool *checkUtf8,
                      MySQLValueSpan *spans);
// Whether the column's values are text (checked as UTF-8) rather than bytes.
bool needsUtf8Check(const MySQLColumnDefinitionPacket &column);

// The value of a column from its (already checked) bytes: QString for text, QByteArray for
// binary BLOBs, binary strings and BIT, the parsed value for JSON.
QVariant columnValue(const MySQLColumnDefinitionPacket &column, QByteArrayView bytes);
// The same value as text: bytes read as UTF-8 (as QVariant::toString does), JSON as its text.
QString columnText(const MySQLColumnDefinitionPacket &column, QByteArrayView bytes);

// One row of a text-protocol result set. Values: invalid QVariant for SQL NULL, otherwise
// as columnValue gives them.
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
