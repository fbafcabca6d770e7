#include "mysql/mysql_protocol/packet/result_set.h"

#include "support/errors.h"

#include <algorithm>
#include <cstring>

namespace velmora::mysql {

void MySQLPacketResultSet::appendRow(QByteArrayView payload)
{
    const qsizetype width = columns->size();
    if (!m_checkUtf8) {
        m_scratch.resize(size_t(width));
        m_checkUtf8 = std::make_unique<bool[]>(size_t(width));
        for (qsizetype i = 0; i < width; ++i)
            m_checkUtf8[size_t(i)] = needsUtf8Check((*columns)[i]);
    }
    scanResultSetRow(payload, *columns, m_checkUtf8.get(), m_scratch.data());

    const qsizetype spansSize = width * qsizetype(sizeof(Span));
    char *record = _allocateRecord(spansSize + payload.size());
    auto *spans = reinterpret_cast<Span *>(record);
    for (qsizetype i = 0; i < width; ++i)
        spans[i] = {quint32(m_scratch[size_t(i)].offset), qint32(m_scratch[size_t(i)].length)};
    std::memcpy(record + spansSize, payload.data(), size_t(payload.size()));
    m_records.push_back(record);
}

char *MySQLPacketResultSet::_allocateRecord(qsizetype size)
{
    const qsizetype aligned = (size + 7) & ~qsizetype(7);
    if (aligned > blockSize / 4) { // a large row gets memory of its own
        m_largeRecords.push_back(std::make_unique_for_overwrite<char[]>(size_t(aligned)));
        return m_largeRecords.back().get();
    }
    if (m_blockUsed + aligned > m_blockCapacity) {
        // Blocks grow with what arrives: a one-row set (a CALL can bring thousands) costs
        // a small block, a large result soon gets full-size ones.
        m_blockCapacity = std::min(blockSize, std::max({aligned, m_blockCapacity * 2, firstBlockSize}));
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size_t(m_blockCapacity)));
        m_blockUsed = 0;
    }
    char *at = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += aligned;
    return at;
}

bool MySQLPacketResultSet::_bytes(qsizetype row, qsizetype column, QByteArrayView &bytes) const
{
    if (row < 0 || row >= numOfRows() || column < 0 || column >= columns->size())
        throw RangeError(QStringLiteral("No value at row %1, column %2").arg(row).arg(column));
    const char *record = m_records[size_t(row)];
    Span span;
    std::memcpy(&span, record + column * qsizetype(sizeof(Span)), sizeof(Span));
    if (span.length < 0)
        return false;
    const char *payload = record + columns->size() * qsizetype(sizeof(Span));
    bytes = QByteArrayView(payload + span.offset, span.length);
    return true;
}

QVariant MySQLPacketResultSet::value(qsizetype row, qsizetype column) const
{
    QByteArrayView bytes;
    if (!_bytes(row, column, bytes))
        return QVariant();
    return columnValue((*columns)[column], bytes);
}

std::optional<QString> MySQLPacketResultSet::text(qsizetype row, qsizetype column) const
{
    QByteArrayView bytes;
    if (!_bytes(row, column, bytes))
        return std::nullopt;
    return columnText((*columns)[column], bytes);
}

QList<QVariant> MySQLPacketResultSet::rowValues(qsizetype row) const
{
    QList<QVariant> out;
    out.reserve(columns->size());
    for (qsizetype c = 0; c < columns->size(); ++c)
        out.append(value(row, c));
    return out;
}

} // namespace velmora::mysql
