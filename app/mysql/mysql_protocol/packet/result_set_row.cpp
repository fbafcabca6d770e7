#include "mysql/mysql_protocol/packet/result_set_row.h"

#include "support/errors.h"
#include "mysql/mysql_protocol/field_codecs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <tuple>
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

bool needsUtf8Check(const MySQLColumnDefinitionPacket &column)
{
    return kindOf(column) != ValueKind::bytes;
}

void scanResultSetRow(QByteArrayView payload, const QList<MySQLColumnDefinitionPacket> &columns, const bool *checkUtf8,
                      MySQLValueSpan *spans)
{
    const auto *p = reinterpret_cast<const uchar *>(payload.data());
    const qsizetype n = payload.size();
    qsizetype pos = 0;
    // While every value is text under 128 bytes, the lengths between them are ASCII bytes,
    // which no UTF-8 sequence can span: the row's bytes can then be checked in one run.
    bool oneRun = true;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // One-byte lengths (values below 251 bytes) inline; the rest, and every fault, by
        // the general readers, which raise.
        const uint first = pos < n ? p[pos] : 0x100;
        if (first == 0xFB) { // SQL NULL: one byte
            spans[i] = {pos, -1};
            pos += 1;
            oneRun = false;
            continue;
        }
        qsizetype length;
        if (first < 0xFB && qsizetype(first) < n - pos) {
            length = qsizetype(first);
            pos += 1;
        } else {
            const auto [bytes, consumed] = getLengthEncodedBytes(payload, pos);
            length = bytes.size();
            pos += consumed - length;
        }
        oneRun = oneRun && first < 0x80 && checkUtf8[i];
        spans[i] = {pos, length};
        pos += length;
    }
    // bytes after the last column are ignored
    if (oneRun && isValidUtf8(payload.first(pos)))
        return;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (checkUtf8[i] && spans[i].length >= 0 && !isValidUtf8(payload.sliced(spans[i].offset, spans[i].length)))
            throw FormatException(QStringLiteral("Malformed UTF-8 data in column %1").arg(columns[i].name));
    }
}

void scanResultSetRow(QByteArrayView payload, const QList<MySQLColumnDefinitionPacket> &columns, MySQLValueSpan *spans)
{
    std::vector<char> check(size_t(columns.size()));
    for (qsizetype i = 0; i < columns.size(); ++i)
        check[size_t(i)] = needsUtf8Check(columns[i]);
    static_assert(sizeof(bool) == sizeof(char));
    scanResultSetRow(payload, columns, reinterpret_cast<const bool *>(check.data()), spans);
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

QString columnText(const MySQLColumnDefinitionPacket &column, QByteArrayView bytes)
{
    if (kindOf(column) == ValueKind::bytes)
        return QString::fromUtf8(bytes);
    return fromCheckedUtf8(bytes);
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
