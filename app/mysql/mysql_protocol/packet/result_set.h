#pragma once

#include "mysql/mysql_protocol/packet/result_set_row.h"

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::mysql {

// The column definitions and rows of one result set, as a query response delivered them.
// Rows are kept as their checked payload bytes and values are made when read: a large
// result then costs one buffer, not one object per value.
class MySQLPacketResultSet final : public MySQLServerPacketPayload {
public:
    std::shared_ptr<const QList<MySQLColumnDefinitionPacket>> columns;

    // Checks one row payload against `columns` and keeps it; raises like the row decoder,
    // and then keeps nothing of it.
    void appendRow(QByteArrayView payload);

    // What a row of this payload size costs once kept: its record and its entry. A result
    // limit counts this rather than the payload alone, which a result of tiny rows (a NULL
    // is one byte) exceeds several times over.
    qsizetype keptSize(qsizetype payloadSize) const
    {
        return 1 + columns->size() * offsetWidthFor(payloadSize) + payloadSize + qsizetype(sizeof(const char *));
    }

    // What an empty result set costs kept: itself and the first allocations of its
    // containers and shared column list (a multi-result answer can bring thousands).
    static qsizetype emptyKeptSize() { return qsizetype(sizeof(MySQLPacketResultSet)) + 1024; }

    qsizetype numOfRows() const { return qsizetype(m_records.size()); }
    // An invalid QVariant for SQL NULL.
    QVariant value(qsizetype row, qsizetype column) const;
    // The value as text (see columnText); nullopt for SQL NULL.
    std::optional<QString> text(qsizetype row, qsizetype column) const;
    QList<QVariant> rowValues(qsizetype row) const;

    QString className() const override { return QStringLiteral("MySQLPacketResultSet"); }

private:
    // Bytes per value offset in a row's record.
    static int offsetWidthFor(qsizetype payloadSize) { return payloadSize < 0x10000 ? 2 : 4; }

    // Each row is kept as one record, its value offsets followed by its payload, packed
    // into blocks of moderate size that the allocator reuses. Large arrays that grow and
    // move would touch fresh memory over and over, which costs more than the copying itself.
    //
    // Once a result has grown past hugeBlocksAfter, blocks are 2 MiB mappings that the
    // system may back with one huge page each (Linux): a large result then costs a few
    // page faults instead of one per 4 KiB, which dominated its reading time.
    static constexpr qsizetype blockSize = 64 * 1024;
    static constexpr qsizetype firstBlockSize = 256;
    static constexpr qsizetype hugeBlockSize = 2 * 1024 * 1024;
    static constexpr qsizetype hugeBlocksAfter = 1024 * 1024;
    char *_allocateRecord(qsizetype size);

    // Memory for records: from new[], or a huge-page mapping.
    class Block {
    public:
        Block(qsizetype size, bool huge);
        Block(Block &&other) noexcept : m_data(std::exchange(other.m_data, nullptr)), m_mapped(other.m_mapped) {}
        Block &operator=(Block &&) = delete;
        ~Block();
        char *data() const { return m_data; }

    private:
        char *m_data = nullptr;
        qsizetype m_mapped = 0; // bytes mapped; 0 for new[]
    };
    // The value's bytes; false for SQL NULL. RangeError outside the set.
    bool _bytes(qsizetype row, qsizetype column, QByteArrayView &bytes) const;

    std::vector<Block> m_blocks;
    qsizetype m_blockBytes = 0; // all blocks
    std::vector<std::unique_ptr<char[]>> m_largeRecords;
    qsizetype m_blockCapacity = 0; // of the last block
    qsizetype m_blockUsed = 0;
    std::deque<const char *> m_records;
    std::vector<MySQLValueSpan> m_scratch;
    std::unique_ptr<bool[]> m_checkUtf8; // per column, worked out at the first row
};

} // namespace velmora::mysql
