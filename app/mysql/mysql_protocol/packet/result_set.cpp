/*
 * Stores the rows of a result set as compact records in reference-counted blocks and hands out
 * values from them. appendRow() checks a payload, reserves the largest size its record could need,
 * writes it and then advances a shared block only by what was used. Reading goes through _value(),
 * which finds the record and its tag; value() and text() turn that into a result or a null. The
 * columns must be set before the first row and stay the same afterwards.
 */
#include "mysql/mysql_protocol/packet/result_set.h"

#include "mysql/mysql_protocol/field_codecs.h"
#include "support/errors.h"

#include <algorithm>
#include <cstring>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace velmora::mysql {

namespace {

using Block = QTypedArrayData<char16_t>;

// Copied through memcpy because a 32-bit value can start at an odd unit, where a quint32 access
// would be misaligned.
void putUnits(char16_t *at, quint32 v)
{
    std::memcpy(at, &v, sizeof v);
}
quint32 getUnits(const char16_t *at)
{
    quint32 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Room for one more element, growing geometrically; before anything of a row is kept, so
// that a failed allocation keeps nothing of it.
template<typename T>
void roomForOneMore(std::vector<T> &v)
{
    if (v.size() == v.capacity())
        v.reserve(std::max<size_t>(16, 2 * v.capacity()));
}

} // namespace

MySQLPacketResultSet::~MySQLPacketResultSet()
{
    // deref() is false once no string shares the block; the others are freed by their last string.
    for (QArrayData *block : m_blocks)
        if (!block->deref())
            Block::deallocate(block);
}

quint32 MySQLPacketResultSet::_reserve(qsizetype units, bool own)
{
    if (own || m_blocks.empty() || m_currentUsed + units > m_currentCapacity) {
        const bool huge = !own && m_blockUnitsTotal >= hugeBlocksAfter;
        // Shared blocks go 128, 256, 512 units and so on up to 32768. The cap cannot cut below
        // units, because appendRow() sends anything above 8192 to a block of its own.
        const qsizetype capacity = own    ? units
                                   : huge ? hugeBlockUnits
                                          : std::min(blockUnits,
                                                     std::max({units, m_currentCapacity * 2, firstBlockUnits}));
        // Both vectors get their room before the block exists, so the push_backs below cannot
        // throw and leak it.
        roomForOneMore(m_blocks);
        roomForOneMore(m_blockData);
        auto [block, data] = Block::allocate(capacity);
        if (!block)
            throw std::bad_alloc();
#ifdef Q_OS_LINUX
        if (huge) {
            // A block this large is often fresh memory: let the system back its aligned
            // 2 MiB runs with huge pages, a few page faults instead of one per 4 KiB.
            const auto begin = reinterpret_cast<quintptr>(data);
            const quintptr end = begin + quintptr(capacity) * sizeof(char16_t);
            constexpr quintptr huge2M = 2 * 1024 * 1024;
            // Rounded inwards to whole runs: a 4 MiB block starting 16 bytes past a boundary
            // leaves one 2 MiB run to advise.
            const quintptr from = (begin + huge2M - 1) & ~(huge2M - 1), to = end & ~(huge2M - 1);
            if (to > from)
                madvise(reinterpret_cast<void *>(from), size_t(to - from), MADV_HUGEPAGE);
        }
#endif
        m_blocks.push_back(block);
        m_blockData.push_back(data);
        m_blockUnitsTotal += capacity;
        // m_current stays put, so later small rows go on filling the block in use.
        if (own)
            return quint32(m_blocks.size() - 1);
        m_current = quint32(m_blocks.size() - 1);
        m_currentCapacity = capacity;
        m_currentUsed = 0;
    }
    return m_current;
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

    const qsizetype reserved = recordUnitsFor(payload.size(), width);
    const int offsetWidth = reserved < 0x10000 ? 1 : 2;
    roomForOneMore(m_rows);
    const bool own = reserved > blockUnits / 4;
    const quint32 blockIndex = _reserve(reserved, own);
    const qsizetype start = own ? 0 : m_currentUsed;
    char16_t *record = m_blockData[blockIndex] + start;
    record[0] = char16_t(offsetWidth);
    // Two columns holding "ab" as text and NULL arrive in 4 bytes and reserve 1 + 4 + 8 + 4 = 17
    // units. The values start at 3 and 8, the first tag is 2 << 1 | 1 = 5, and 10 units are used.
    qsizetype at = 1 + width * offsetWidth;
    for (qsizetype i = 0; i < width; ++i) {
        if (offsetWidth == 1)
            record[1 + i] = char16_t(at);
        else
            putUnits(record + 1 + 2 * i, quint32(at));
        const MySQLValueSpan &span = m_scratch[size_t(i)];
        if (span.length < 0) {
            putUnits(record + at, nullTag);
            at += 2;
        } else if (m_checkUtf8[size_t(i)]) {
            const qsizetype units = decodeCheckedUtf8(payload.sliced(span.offset, span.length), record + at + 2);
            putUnits(record + at, quint32(units) << 1 | 1);
            record[at + 2 + units] = 0;
            at += 2 + units + 1;
        } else {
            // The length is in bytes and the low bit stays clear; 3 bytes take (3 + 1) / 2 = 2
            // units.
            putUnits(record + at, quint32(span.length) << 1);
            std::memcpy(record + at + 2, payload.data() + span.offset, size_t(span.length));
            at += 2 + (span.length + 1) / 2;
        }
    }
    if (!own)
        m_currentUsed += at;
    m_rows.push_back({blockIndex, quint32(start)});
}

MySQLPacketResultSet::Value MySQLPacketResultSet::_value(qsizetype row, qsizetype column) const
{
    if (row < 0 || row >= numOfRows() || column < 0 || column >= columns->size())
        throw RangeError(QStringLiteral("No value at row %1, column %2").arg(row).arg(column));
    const RowAt where = m_rows[size_t(row)];
    const char16_t *record = m_blockData[where.block] + where.offset;
    const qsizetype at = record[0] == 1 ? record[1 + column] : getUnits(record + 1 + 2 * column);
    const quint32 tag = getUnits(record + at);
    if (tag == nullTag)
        return {};
    return {m_blocks[where.block], record + at + 2, qsizetype(tag >> 1), bool(tag & 1)};
}

// The string takes over the reference added here and gives it up when destroyed. While the set
// holds its own, editing the string detaches it and leaves the record unchanged.
QString MySQLPacketResultSet::_sharedText(const Value &v)
{
    // One more reference to the block, no copy.
    v.block->ref();
    return QString(QStringPrivate(static_cast<Block *>(v.block), const_cast<char16_t *>(v.at), v.length));
}

QVariant MySQLPacketResultSet::value(qsizetype row, qsizetype column) const
{
    const Value v = _value(row, column);
    // An empty text still has a block, so it is not taken for NULL.
    if (!v.block)
        return QVariant();
    if (!v.text)
        return QVariant(QByteArray(reinterpret_cast<const char *>(v.at), v.length));
    if ((*columns)[column].type.code == MySQLColumnType::json)
        return parseJsonValue(_sharedText(v));
    return QVariant(_sharedText(v));
}

std::optional<QString> MySQLPacketResultSet::text(qsizetype row, qsizetype column) const
{
    const Value v = _value(row, column);
    if (!v.block)
        return std::nullopt;
    if (!v.text) // bytes read as UTF-8
        return QString::fromUtf8(reinterpret_cast<const char *>(v.at), v.length);
    return _sharedText(v); // JSON read as text is its text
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
