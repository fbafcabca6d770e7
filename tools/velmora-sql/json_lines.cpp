/*
 * Turns a chain of result sets into text with one JSON value per line. Each ResultSet in the chain
 * gives an object with its column names, then one array per row, with values converted by
 * jsonOfValue; another kind of set is skipped.
 */
#include "json_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::tools {

QJsonValue jsonOfValue(const QVariant &value)
{
    // Nulls are caught before the type is looked at, because toString() would turn one into an
    // empty string.
    if (!value.isValid() || value.isNull())
        return QJsonValue::Null;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        // JSON has no binary type: the bytes "abc" become {"base64":"YWJj"}, which keeps them
        // apart from a plain string.
        return QJsonObject{{QStringLiteral("base64"), QString::fromLatin1(value.toByteArray().toBase64())}};
    default:
        return QJsonValue::fromVariant(value);
    }
}

namespace {
QByteArray line(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}
QByteArray line(const QJsonArray &a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact) + '\n';
}
} // namespace

QByteArray jsonLines(const IResultSet &first)
{
    QByteArray out;
    for (const IResultSet *set = &first; set; set = set->next.get()) {
        const auto *rs = dynamic_cast<const ResultSet *>(set);
        if (!rs)
            continue;
        QJsonArray names;
        for (const auto &c : *rs->resultSet->columns)
            names.append(c.name);
        out += line(QJsonObject{{QStringLiteral("columns"), names}});
        for (qsizetype row = 0; row < rs->numOfRows(); ++row) {
            QJsonArray values;
            for (const QVariant &v : rs->resultSet->rowValues(row))
                values.append(jsonOfValue(v));
            out += line(values);
        }
    }
    return out;
}

} // namespace velmora::tools
