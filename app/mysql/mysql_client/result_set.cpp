#include "app/mysql/mysql_client/result_set.h"

#include "app/mysql/exception.h"

namespace velmora {

ResultSetRow::ResultSetRow(std::shared_ptr<const QList<mysql::MySQLColumnDefinitionPacket>> columns,
                           QList<QVariant> values)
    : _columns(std::move(columns)), _values(std::move(values))
{
}

QVariant ResultSetRow::colByName(const QString &name) const
{
    const QString wanted = name.toLower();
    const auto &columns = *_columns;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].nameLower != wanted)
            continue;
        if (i >= _values.size())
            throw MySQLClientException(QStringLiteral("Column index is out of range"));
        return _values[i];
    }
    throw MySQLClientException(QStringLiteral("There is no column with name: ") + name);
}

bool IResultSet::moveNext()
{
    if (!_cursor) {
        _cursor = this;
        return true;
    }
    if (_cursor->next) {
        _cursor = _cursor->next.get();
        return true;
    }
    return false;
}

IResultSet &IResultSet::current() const
{
    if (!_cursor)
        throw RangeError(QStringLiteral("Trying to access past the end value"));
    return *_cursor;
}

QList<ResultSetRow> ResultSet::rows() const
{
    QList<ResultSetRow> out;
    out.reserve(resultSet.rows.size());
    for (const auto &row : resultSet.rows)
        out.append(ResultSetRow(resultSet.columns, row.values));
    return out;
}

} // namespace velmora
