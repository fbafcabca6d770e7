#pragma once

#include "mysql/mysql_protocol/packet/result_set_row.h"

#include <QArrayData>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::mysql {

// The column definitions and rows of one result set, as a query response delivered them.
// Each row is kept as one record in blocks of UTF-16 units: text values already decoded
// (while the next rows are still on their way), other values as their bytes. Reading text
// then hands out a QString that shares the block instead of decoding into a fresh one;
// such a string keeps its block alive after the set is gone.
class MySQLPacketResultSet final : public MySQLServerPacketPayload {
public:
    MySQLPacketResultSet() = default;
    MySQLPacketResultSet(const MySQLPacketResultSet &) = delete;
    MySQLPacketResultSet &operator=(const MySQLPacketResultSet &) = delete;
    ~MySQLPacketResultSet() override;

    std::shared_ptr<const QList<MySQLColumnDefinitionPacket>> columns;

    // Checks one row payload against `columns` and keeps it; raises like the row decoder,
    // and then keeps nothing of it.
    void appendRow(QByteArrayView payload);

    // What a row of this payload size may cost once kept, at most: its record (ASCII text
    // doubles as UTF-16) and its entry. A result limit counts this rather than the payload
    // alone, which a result of tiny rows (a NULL is one byte) exceeds several times over.
    qsizetype keptSize(qsizetype payloadSize) const
    {
        return 2 * recordUnitsFor(payloadSize, columns->size()) + qsizetype(sizeof(RowAt));
    }

    // What an empty result set costs kept: itself and the first allocations of its
    // containers and shared column list (a multi-result answer can bring thousands).
    static qsizetype emptyKeptSize() { return qsizetype(sizeof(MySQLPacketResultSet)) + 1024; }

    qsizetype numOfRows() const { return qsizetype(m_rows.size()); }
    // An invalid QVariant for SQL NULL.
    QVariant value(qsizetype row, qsizetype column) const;
    // The value as text (see columnText); nullopt for SQL NULL.
    std::optional<QString> text(qsizetype row, qsizetype column) const;
    QList<QVariant> rowValues(qsizetype row) const;

    QString className() const override { return QStringLiteral("MySQLPacketResultSet"); }

private:
    // A record, in units: its offset width (1, or 2 for a record of 64 Ki units or more),
    // one offset per column to its value, then the values. A value is a 2-unit tag (SQL
    // NULL, or its length and whether it is text), then its UTF-16 text and a terminating
    // zero, or its bytes padded to whole units. The size is reserved from the payload (a
    // UTF-8 byte never makes more than one unit) and what decoding leaves over is reused.
    static qsizetype recordUnitsFor(qsizetype payloadSize, qsizetype width)
    {
        return 1 + 2 * width + 4 * width + payloadSize;
    }
    static constexpr quint32 nullTag = 0xFFFFFFFF;

    struct RowAt {
        quint32 block;
        quint32 offset; // in units
    };
    struct Value {
        QArrayData *block = nullptr; // null for SQL NULL
        const char16_t *at = nullptr;
        qsizetype length = 0; // units for text, bytes otherwise
        bool text = false;
    };
    // RangeError outside the set.
    Value _value(qsizetype row, qsizetype column) const;
    static QString _sharedText(const Value &v);

    // Blocks grow with what arrives: a one-row set (a CALL can bring thousands) costs a
    // small block, a large result soon gets full-size ones, then large ones that the
    // system may back with huge pages. A row too large for a block gets one of its own.
    static constexpr qsizetype blockUnits = 32 * 1024;
    static constexpr qsizetype firstBlockUnits = 128;
    static constexpr qsizetype hugeBlockUnits = 2 * 1024 * 1024; // 4 MiB
    static constexpr qsizetype hugeBlocksAfter = 512 * 1024;     // units kept so far
    // Room for `units` in the current block, or in a new one (always for `own`); gives
    // the block's index.
    quint32 _reserve(qsizetype units, bool own);

    std::vector<QArrayData *> m_blocks; // one reference each, given up with the set
    std::vector<char16_t *> m_blockData;
    qsizetype m_blockUnitsTotal = 0;
    quint32 m_current = 0; // the block being filled
    qsizetype m_currentCapacity = 0;
    qsizetype m_currentUsed = 0;
    std::vector<RowAt> m_rows;
    std::vector<MySQLValueSpan> m_scratch;
    std::unique_ptr<bool[]> m_checkUtf8; // per column, worked out at the first row
};

} // namespace velmora::mysql
