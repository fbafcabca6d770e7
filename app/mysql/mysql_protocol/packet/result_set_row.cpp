#include "app/mysql/mysql_protocol/packet/result_set_row.h"

#include "app/mysql/mysql_protocol/field_codecs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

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

MySQLResultSetRowPacket MySQLResultSetRowPacket::decode(QByteArrayView payload,
                                                        const QList<MySQLColumnDefinitionPacket> &columns)
{
    MySQLResultSetRowPacket p;
    p.values.reserve(columns.size());
    qsizetype pos = 0;
    for (const MySQLColumnDefinitionPacket &column : columns) {
        if (readUint8(payload, pos) == 0xFB) { // SQL NULL
            p.values.append(QVariant());
            pos += 1;
            continue;
        }
        const auto [bytes, consumed] = getLengthEncodedBytes(payload, pos);
        pos += consumed;
        switch (column.type.code) {
        case MySQLColumnType::tinyBlob:
        case MySQLColumnType::mediumBlob:
        case MySQLColumnType::longBlob:
        case MySQLColumnType::blob:
        case MySQLColumnType::geometry:
            if (column.flags & columnFlagBinary)
                p.values.append(QVariant(bytes.toByteArray()));
            else
                p.values.append(QVariant(decodeUtf8(bytes)));
            break;
        case MySQLColumnType::varchar:
        case MySQLColumnType::varString:
        case MySQLColumnType::string:
            // Binary strings are bytes, not text: they need not be UTF-8 at all.
            if (column.characterSet == binaryCharacterSet)
                p.values.append(QVariant(bytes.toByteArray()));
            else
                p.values.append(QVariant(decodeUtf8(bytes)));
            break;
        case MySQLColumnType::bit:
            p.values.append(QVariant(bytes.toByteArray()));
            break;
        case MySQLColumnType::json:
            p.values.append(parseJsonValue(decodeUtf8(bytes)));
            break;
        default:
            p.values.append(QVariant(decodeUtf8(bytes)));
            break;
        }
    }
    return p;
}

} // namespace velmora::mysql
