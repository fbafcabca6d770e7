#pragma once
// What execute gives: an EmptyResultSet, or the first ResultSet of a chain with one set
// per result set that the statement text produced. Nothing here holds the connection, so
// results stay readable after close.

#include "mysql/mysql_protocol/packet/result_set.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace velmora {

class ResultSet;

namespace detail {
class RowSource; // where a row's values come from: a received result set, or values at hand
}

// One row: the values of its set, read by column name. A handle of 16 bytes: its set and
// its index; values are made when read.
class ResultSetRow {
public:
    // A row of a received result set.
    ResultSetRow(const detail::RowSource *source, qsizetype row);
    // A row from values at hand.
    ResultSetRow(std::shared_ptr<const QList<mysql::MySQLColumnDefinitionPacket>> columns, QList<QVariant> values);
    // Out of line, where the row source is a complete type.
    ResultSetRow(const ResultSetRow &other);
    ResultSetRow(ResultSetRow &&other) noexcept;
    ResultSetRow &operator=(const ResultSetRow &other);
    ResultSetRow &operator=(ResultSetRow &&other) noexcept;
    ~ResultSetRow();

    // Case-insensitive; the leftmost of equal names wins. An invalid QVariant is SQL NULL.
    // MySQLClientException "There is no column with name: <name>" for an unknown name.
    QVariant colByName(const QString &name) const;
    // The same column's value as text, without a QVariant on the way: nullopt for SQL NULL,
    // binary values read as UTF-8, JSON as its text. Same errors as colByName.
    std::optional<QString> textByName(const QString &name) const;

    const QList<mysql::MySQLColumnDefinitionPacket> &columns() const;
    QList<QVariant> values() const;

private:
    qsizetype _columnIndex(const QString &name) const; // raises like colByName

    QExplicitlySharedDataPointer<const detail::RowSource> m_source;
    qsizetype m_row = 0;
};

class IResultSet {
public:
    virtual ~IResultSet() = default;

    virtual qint64 numOfRows() const = 0;
    // New row objects on every call, in the order received.
    virtual QList<ResultSetRow> rows() const = 0;

    // The next set of the chain; absent for the last one.
    std::shared_ptr<ResultSet> next;

    // Steps through the chain starting with this set: true while there is a set.
    bool moveNext();
    // The set under the cursor; RangeError "Trying to access past the end value" before
    // the first moveNext.
    IResultSet &current() const;

private:
    IResultSet *m_cursor = nullptr;
};

class ResultSet final : public IResultSet {
public:
    explicit ResultSet(std::shared_ptr<const mysql::MySQLPacketResultSet> resultSet);
    ~ResultSet() override;

    qint64 numOfRows() const override { return resultSet->numOfRows(); }
    QList<ResultSetRow> rows() const override;

    const std::shared_ptr<const mysql::MySQLPacketResultSet> resultSet;

private:
    QExplicitlySharedDataPointer<const detail::RowSource> m_rows; // shared by the rows it hands out
};

class EmptyResultSet final : public IResultSet {
public:
    qint64 numOfRows() const override { return 0; }
    QList<ResultSetRow> rows() const override { return {}; }
};

} // namespace velmora
