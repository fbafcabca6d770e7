#include "mysql/mysql_client/result_set.h"

#include "mysql/exception.h"

namespace velmora {

ResultSetRow::ResultSetRow(std::shared_ptr<const mysql::MySQLPacketResultSet> set, qsizetype row)
    : _set(std::move(set)), _row(row)
{
}

const QList<mysql::MySQLColumnDefinitionPacket> &ResultSetRow::columns() const
{
    return _set ? *_set->columns : *_columns;
}

ResultSetRow::ResultSetRow(std::shared_ptr<const QList<mysql::MySQLColumnDefinitionPacket>> columns,
                           QList<QVariant> values)
    : _columns(std::move(columns)), _values(std::move(values))
{
}

QList<QVariant> ResultSetRow::values() const
{
    return _set ? _set->rowValues(_row) : _values;
}

namespace {
// Equal to lowered.toLower()? For ASCII names (the usual case) without building a string.
bool equalsLowered(const QString &name, const QString &lowered)
{
    if (name.size() != lowered.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name[i].unicode();
        if (c >= 0x80)
            return name.toLower() == lowered;
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + ('a' - 'A'));
        if (c != lowered[i].unicode())
            return false;
    }
    return true;
}

bool isAscii(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}
} // namespace

QVariant ResultSetRow::colByName(const QString &name) const
{
    // Case-insensitive as "both turned to lower case are equal".
    const QString wanted = isAscii(name) ? name : name.toLower();
    const auto &columns = this->columns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (!equalsLowered(wanted, columns[i].nameLower))
            continue;
        if (_set)
            return _set->value(_row, i);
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
    out.reserve(resultSet->numOfRows());
    for (qsizetype row = 0; row < resultSet->numOfRows(); ++row)
        out.append(ResultSetRow(resultSet, row));
    return out;
}

} // namespace velmora
