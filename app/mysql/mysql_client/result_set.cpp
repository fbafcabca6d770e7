#include "mysql/mysql_client/result_set.h"

#include "mysql/exception.h"

#include <array>
#include <atomic>
#include <limits>

namespace velmora {

namespace detail {

// Columns and value count are fixed for a source and kept as plain members: a row loop
// reads them for every value.
class RowSource : public QSharedData {
public:
    RowSource(const QList<mysql::MySQLColumnDefinitionPacket> &columns, qsizetype valueCount,
              const mysql::MySQLPacketResultSet *received)
        : columns(columns)
        , valueCount(valueCount)
        , received(received)
    {
    }
    virtual ~RowSource() = default;

    const QList<mysql::MySQLColumnDefinitionPacket> &columns;
    const qsizetype valueCount;
    const mysql::MySQLPacketResultSet *const received; // read directly, when the rows were received

    virtual QVariant value(qsizetype row, qsizetype column) const = 0;
    virtual std::optional<QString> text(qsizetype row, qsizetype column) const = 0;

    // Columns found by name, a hint per slot of a name's shape: a loop over rows reads the
    // same few names from every row, and a look-up is most of the cost of reading a short
    // value by name. A hint is used only when its column's name matches; any thread may
    // change one at any time.
    mutable std::array<std::atomic<int>, 16> foundByName{};
};

namespace {

class ReceivedRows final : public RowSource {
public:
    explicit ReceivedRows(std::shared_ptr<const mysql::MySQLPacketResultSet> set)
        : RowSource(*set->columns, set->columns->size(), set.get())
        , m_set(std::move(set))
    {
    }
    QVariant value(qsizetype row, qsizetype column) const override { return m_set->value(row, column); }
    std::optional<QString> text(qsizetype row, qsizetype column) const override { return m_set->text(row, column); }

private:
    const std::shared_ptr<const mysql::MySQLPacketResultSet> m_set;
};

class ValuesAtHand final : public RowSource {
public:
    ValuesAtHand(std::shared_ptr<const QList<mysql::MySQLColumnDefinitionPacket>> columns, QList<QVariant> values)
        : RowSource(*columns, values.size(), nullptr)
        , m_columns(std::move(columns))
        , m_values(std::move(values))
    {
    }
    QVariant value(qsizetype, qsizetype column) const override { return m_values[column]; }
    std::optional<QString> text(qsizetype, qsizetype column) const override
    {
        const QVariant &v = m_values[column];
        if (!v.isValid())
            return std::nullopt;
        return v.toString();
    }

private:
    const std::shared_ptr<const QList<mysql::MySQLColumnDefinitionPacket>> m_columns;
    const QList<QVariant> m_values;
};

} // namespace
} // namespace detail

ResultSetRow::ResultSetRow(std::shared_ptr<const QList<mysql::MySQLColumnDefinitionPacket>> columns,
                           QList<QVariant> values)
    : m_source(new detail::ValuesAtHand(std::move(columns), std::move(values)))
{
}

ResultSetRow::ResultSetRow(const detail::RowSource *source, qsizetype row) : m_source(source), m_row(row)
{
}

ResultSetRow::ResultSetRow(const ResultSetRow &other) = default;
ResultSetRow::ResultSetRow(ResultSetRow &&other) noexcept = default;
ResultSetRow &ResultSetRow::operator=(const ResultSetRow &other) = default;
ResultSetRow &ResultSetRow::operator=(ResultSetRow &&other) noexcept = default;
ResultSetRow::~ResultSetRow() = default;

const QList<mysql::MySQLColumnDefinitionPacket> &ResultSetRow::columns() const
{
    return m_source->columns;
}

QList<QVariant> ResultSetRow::values() const
{
    QList<QVariant> out;
    const qsizetype n = m_source->valueCount;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        out.append(m_source->value(m_row, i));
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

namespace {
// An ASCII name turned to lower case equals `lowered`; false for any other name.
bool asciiLoweredEquals(const QString &name, const QString &lowered)
{
    if (name.size() != lowered.size())
        return false;
    const QChar *a = name.constData();
    const QChar *b = lowered.constData();
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = a[i].unicode();
        if (c >= 0x80)
            return false;
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + ('a' - 'A'));
        if (c != b[i].unicode())
            return false;
    }
    return true;
}
} // namespace

qsizetype ResultSetRow::_columnIndex(const QString &name) const
{
    // Case-insensitive as "both turned to lower case are equal".
    const auto &columns = m_source->columns;
    const qsizetype n = name.size();
    qsizetype found = -1;
    std::atomic<int> *hint = nullptr;
    if (n > 0) {
        const uint first = name.front().unicode() | 0x20, last = name.back().unicode() | 0x20;
        hint = &m_source->foundByName[(first * 7 + last * 3 + uint(n)) % m_source->foundByName.size()];
        // A hinted column was the leftmost match of the name it was found for; if this
        // name matches it too, no column left of it can match: it would have matched the
        // other name as well.
        const int guess = hint->load(std::memory_order_relaxed);
        if (guess < columns.size() && asciiLoweredEquals(name, columns[guess].nameLower))
            found = guess;
    }
    if (found < 0) {
        const bool ascii = isAscii(name);
        const QString wanted = ascii ? name : name.toLower();
        for (qsizetype i = 0; i < columns.size() && found < 0; ++i)
            if (equalsLowered(wanted, columns[i].nameLower))
                found = i;
        if (found < 0)
            throw MySQLClientException(QStringLiteral("There is no column with name: ") + name);
        if (hint && found <= std::numeric_limits<int>::max())
            hint->store(int(found), std::memory_order_relaxed);
    }
    if (found >= m_source->valueCount)
        throw MySQLClientException(QStringLiteral("Column index is out of range"));
    return found;
}

QVariant ResultSetRow::colByName(const QString &name) const
{
    return m_source->value(m_row, _columnIndex(name));
}

std::optional<QString> ResultSetRow::textByName(const QString &name) const
{
    const qsizetype column = _columnIndex(name);
    if (m_source->received)
        return m_source->received->text(m_row, column);
    return m_source->text(m_row, column);
}

bool IResultSet::moveNext()
{
    if (!m_cursor) {
        m_cursor = this;
        return true;
    }
    if (m_cursor->next) {
        m_cursor = m_cursor->next.get();
        return true;
    }
    return false;
}

IResultSet &IResultSet::current() const
{
    if (!m_cursor)
        throw RangeError(QStringLiteral("Trying to access past the end value"));
    return *m_cursor;
}

ResultSet::ResultSet(std::shared_ptr<const mysql::MySQLPacketResultSet> set)
    : resultSet(std::move(set))
    , m_rows(new detail::ReceivedRows(resultSet))
{
}

ResultSet::~ResultSet() = default;

QList<ResultSetRow> ResultSet::rows() const
{
    QList<ResultSetRow> out;
    out.reserve(resultSet->numOfRows());
    for (qsizetype row = 0; row < resultSet->numOfRows(); ++row)
        out.emplace_back(m_rows.data(), row);
    return out;
}

} // namespace velmora
