#include "mysql/mysql_protocol/packet/result_set.h"

#include "mysql/mysql_protocol/field_codecs.h"
#include "support/errors.h"

#include <algorithm>
#include <cstring>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace velmora::mysql {

namespace {
#ifdef Q_OS_LINUX
constexpr bool hugePagesPossible = true;
#else
constexpr bool hugePagesPossible = false;
#endif
} // namespace

MySQLPacketResultSet::Block::Block(qsizetype size, bool huge)
{
#ifdef Q_OS_LINUX
    if (huge) {
        // Twice the size, so that an aligned run of `size` lies inside; the rest goes back.
        void *mapped = mmap(nullptr, size_t(2 * size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            const auto begin = reinterpret_cast<quintptr>(mapped);
            const quintptr aligned = (begin + quintptr(size) - 1) & ~(quintptr(size) - 1);
            if (aligned > begin)
                munmap(mapped, aligned - begin);
            if (const quintptr tail = begin + quintptr(2 * size) - (aligned + quintptr(size)))
                munmap(reinterpret_cast<void *>(aligned + quintptr(size)), tail);
            madvise(reinterpret_cast<void *>(aligned), size_t(size), MADV_HUGEPAGE);
            m_data = reinterpret_cast<char *>(aligned);
            m_mapped = size;
            return;
        }
    }
#else
    Q_UNUSED(huge);
#endif
    m_data = new char[size_t(size)];
}

MySQLPacketResultSet::Block::~Block()
{
    if (!m_data)
        return;
#ifdef Q_OS_LINUX
    if (m_mapped) {
        munmap(m_data, size_t(m_mapped));
        return;
    }
#endif
    delete[] m_data;
}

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

    // The record: the width of its offsets (2 bytes, or 4 for a row of 64 KiB or more),
    // where each value's length prefix starts, then the payload. Lengths are read again
    // from the prefixes: a record costs little more than its payload.
    const int offsetWidth = offsetWidthFor(payload.size());
    const qsizetype headerSize = 1 + width * offsetWidth;
    char *record = _allocateRecord(headerSize + payload.size());
    record[0] = char(offsetWidth);
    char *offsets = record + 1;
    qsizetype prefix = 0; // values follow each other without gaps
    for (qsizetype i = 0; i < width; ++i) {
        const MySQLValueSpan &span = m_scratch[size_t(i)];
        if (offsetWidth == 2) {
            const quint16 at = quint16(prefix);
            std::memcpy(offsets + i * 2, &at, 2);
        } else {
            const quint32 at = quint32(prefix);
            std::memcpy(offsets + i * 4, &at, 4);
        }
        prefix = span.length < 0 ? span.offset + 1 : span.offset + span.length;
    }
    std::memcpy(record + headerSize, payload.data(), size_t(payload.size()));
    m_records.push_back(record);
}

char *MySQLPacketResultSet::_allocateRecord(qsizetype size)
{
    const qsizetype aligned = size; // records are read with memcpy: no alignment needed
    if (aligned > blockSize / 4) { // a large row gets memory of its own
        m_largeRecords.push_back(std::make_unique_for_overwrite<char[]>(size_t(aligned)));
        return m_largeRecords.back().get();
    }
    if (m_blockUsed + aligned > m_blockCapacity) {
        // Blocks grow with what arrives: a one-row set (a CALL can bring thousands) costs
        // a small block, a large result soon gets full-size ones, then huge ones.
        const bool huge = hugePagesPossible && m_blockBytes >= hugeBlocksAfter;
        const qsizetype capacity =
            huge ? hugeBlockSize : std::min(blockSize, std::max({aligned, m_blockCapacity * 2, firstBlockSize}));
        m_blocks.emplace_back(capacity, huge);
        m_blockCapacity = capacity;
        m_blockBytes += capacity;
        m_blockUsed = 0;
    }
    char *at = m_blocks.back().data() + m_blockUsed;
    m_blockUsed += aligned;
    return at;
}

bool MySQLPacketResultSet::_bytes(qsizetype row, qsizetype column, QByteArrayView &bytes) const
{
    if (row < 0 || row >= numOfRows() || column < 0 || column >= columns->size())
        throw RangeError(QStringLiteral("No value at row %1, column %2").arg(row).arg(column));
    const char *record = m_records[size_t(row)];
    const int offsetWidth = record[0];
    qsizetype at;
    if (offsetWidth == 2) {
        quint16 v;
        std::memcpy(&v, record + 1 + column * 2, 2);
        at = v;
    } else {
        quint32 v;
        std::memcpy(&v, record + 1 + column * 4, 4);
        at = qsizetype(v);
    }
    const auto *value = reinterpret_cast<const uchar *>(record + 1 + columns->size() * offsetWidth + at);
    // The prefix was checked when the row arrived.
    const uint first = value[0];
    qsizetype length;
    int prefixSize;
    switch (first) {
    case 0xFB: return false; // SQL NULL
    case 0xFC: length = value[1] | (value[2] << 8); prefixSize = 3; break;
    case 0xFD: length = value[1] | (value[2] << 8) | (value[3] << 16); prefixSize = 4; break;
    case 0xFE: {
        quint64 v = 0;
        for (int k = 8; k >= 1; --k)
            v = (v << 8) | value[k];
        length = qsizetype(v); // below 16 MiB: it fitted in the packet
        prefixSize = 9;
        break;
    }
    default: length = first; prefixSize = 1; break;
    }
    bytes = QByteArrayView(reinterpret_cast<const char *>(value) + prefixSize, length);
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
    // A row exists, so the columns checked as UTF-8 on arrival are known: those are text.
    if (m_checkUtf8[size_t(column)])
        return fromCheckedUtf8(bytes);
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
