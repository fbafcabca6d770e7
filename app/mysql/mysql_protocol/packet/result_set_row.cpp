#include "mysql/mysql_protocol/packet/result_set_row.h"

#include "support/errors.h"
#include "mysql/mysql_protocol/field_codecs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <vector>

namespace velmora::mysql {

QVariant parseJsonValue(const QString &text)
{
    // Wrapping in an array lets scalars (numbers, strings, true) parse as well.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + ']', &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return text;
    const QJsonValue value = doc.array().at(0);
    if (value.isNull())
        return QVariant::fromValue(nullptr);
    return value.toVariant();
}

namespace {

enum class ValueKind { text, bytes, json };

ValueKind kindOf(const MySQLColumnDefinitionPacket &column)
{
    switch (column.type.code) {
    case MySQLColumnType::tinyBlob:
    case MySQLColumnType::mediumBlob:
    case MySQLColumnType::longBlob:
    case MySQLColumnType::blob:
    case MySQLColumnType::geometry:
        return column.flags & columnFlagBinary ? ValueKind::bytes : ValueKind::text;
    case MySQLColumnType::varchar:
    case MySQLColumnType::varString:
    case MySQLColumnType::string:
        // Binary strings are bytes, not text: they need not be UTF-8 at all.
        return column.characterSet == binaryCharacterSet ? ValueKind::bytes : ValueKind::text;
    case MySQLColumnType::bit:
        return ValueKind::bytes;
    case MySQLColumnType::json:
        return ValueKind::json;
    default:
        return ValueKind::text; // numbers, decimals, dates and times stay text
    }
}

} // namespace

void scanResultSetRow(QByteArrayView payload, const QList<MySQLColumnDefinitionPacket> &columns,
                      MySQLValueSpan *spans)
{
    qsizetype pos = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (readUint8(payload, pos) == 0xFB) { // SQL NULL: one byte
            spans[i] = {pos, -1};
            pos += 1;
            continue;
        }
        const auto [bytes, consumed] = getLengthEncodedBytes(payload, pos);
        if (kindOf(columns[i]) != ValueKind::bytes && !isValidUtf8(bytes))
            throw FormatException(QStringLiteral("Malformed UTF-8 data in column %1").arg(columns[i].name));
        spans[i] = {pos + consumed - bytes.size(), bytes.size()};
        pos += consumed;
    }
    // bytes after the last column are ignored
}

QVariant columnValue(const MySQLColumnDefinitionPacket &column, QByteArrayView bytes)
{
    switch (kindOf(column)) {
    case ValueKind::bytes:
        return QVariant(bytes.toByteArray());
    case ValueKind::json:
        return parseJsonValue(fromCheckedUtf8(bytes));
    case ValueKind::text:
        break;
    }
    return QVariant(fromCheckedUtf8(bytes));
}

MySQLResultSetRowPacket MySQLResultSetRowPacket::decode(QByteArrayView payload,
                                                        const QList<MySQLColumnDefinitionPacket> &columns)
{
    std::vector<MySQLValueSpan> spans(size_t(columns.size()));
    scanResultSetRow(payload, columns, spans.data());
    MySQLResultSetRowPacket p;
    p.values.reserve(columns.size());
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const auto &s = spans[size_t(i)];
        p.values.append(s.length < 0 ? QVariant() : columnValue(columns[i], payload.sliced(s.offset, s.length)));
    }
    return p;
}

} // namespace velmora::mysql
