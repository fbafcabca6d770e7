#include "mysql/mysql_client/result_set.h"

#include "mysql/exception.h"

namespace velmora {

namespace detail {

class RowSource {
public:
    virtual ~RowSource() = default;
    virtual const QList<mysql::MySQLColumnDefinitionPacket> &columns() const = 0;
    virtual qsizetype valueCount(qsizetype row) const = 0;
    virtual QVariant value(qsizetype row, qsizetype column) const = 0;
};

namespace {

class ReceivedRows final : public RowSource {
public:
    explicit ReceivedRows(std::shared_ptr<const mysql::MySQLPacketResultSet> set) : _set(std::move(set)) {}
    const QList<mysql::MySQLColumnDefinitionPacket> &columns() const override { return *_set->columns; }
    qsizetype valueCount(qsizetype) const override { return _set->columns->size(); }
    QVariant value(qsizetype row, qsizetype column) const override { return _set->value(row, column); }

private:
    std::shared_ptr<const mysql::MySQLPacketResultSet> _set;
};

class ValuesAtHand final : public RowSource {
public:
    ValuesAtHand(std::shared_ptr<const QList<mysql::MySQLColumnDefinitionPacket>> columns, QList<QVariant> values)
        : _columns(std::move(columns)), _values(std::move(values))
    {
    }
    const QList<mysql::MySQLColumnDefinitionPacket> &columns() const override { return *_columns; }
    qsizetype valueCount(qsizetype) const override { return _values.size(); }
    QVariant value(qsizetype, qsizetype column) const override { return _values[column]; }

private:
    std::shared_ptr<const QList<mysql::MySQLColumnDefinitionPacket>> _columns;
    QList<QVariant> _values;
};

} // namespace
} // namespace detail

ResultSetRow::ResultSetRow(std::shared_ptr<const QList<mysql::MySQLColumnDefinitionPacket>> columns,
                           QList<QVariant> values)
    : _source(std::make_shared<detail::ValuesAtHand>(std::move(columns), std::move(values)))
{
}

const QList<mysql::MySQLColumnDefinitionPacket> &ResultSetRow::columns() const
{
    return _source->columns();
}

QList<QVariant> ResultSetRow::values() const
{
    QList<QVariant> out;
    const qsizetype n = _source->valueCount(_row);
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        out.append(_source->value(_row, i));
    return out;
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
        if (i >= _source->valueCount(_row))
            throw MySQLClientException(QStringLiteral("Column index is out of range"));
        return _source->value(_row, i);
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

ResultSet::ResultSet(std::shared_ptr<const mysql::MySQLPacketResultSet> set)
    : resultSet(std::move(set)), _rows(std::make_shared<detail::ReceivedRows>(resultSet))
{
}

QList<ResultSetRow> ResultSet::rows() const
{
    QList<ResultSetRow> out;
    out.reserve(resultSet->numOfRows());
    for (qsizetype row = 0; row < resultSet->numOfRows(); ++row)
        out.emplace_back(_rows, row);
    return out;
}

} // namespace velmora
