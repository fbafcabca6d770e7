/*
 * Turns raw packet bytes into integers, byte views and text, and writes the same encodings for
 * sending. The readers go through requireBytes before they touch the view, so a short packet ends
 * in RangeError. Text takes two steps: decodeUtf8 has isValidUtf8 check the bytes, in SSSE3 blocks
 * or one by one, before decodeCheckedUtf8 converts them without looking again. The length-encoded
 * readers return the value with the bytes consumed, which a caller adds to its offset to reach the
 * next field. The last functions shorten bytes and names for error messages.
 */
#include "mysql/mysql_protocol/field_codecs.h"

#include "mysql/exception.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// The target attribute and __builtin_cpu_supports used below belong to GCC-style compilers; in
// other builds the scalar check does all the work.
#define VELMORA_UTF8_SSSE3 1
#include <immintrin.h>
#endif

namespace velmora::mysql {

void requireBytes(QByteArrayView bytes, qsizetype offset, qsizetype count)
{
    // Compares count with what is left after offset, because offset + count could overflow. With
    // 10 bytes, offset 8 and count 3, 3 > 2 raises; offset 10 with count 0 passes, so an empty
    // read at the very end is allowed.
    if (offset < 0 || count < 0 || offset > bytes.size() || count > bytes.size() - offset)
        throw RangeError(QStringLiteral("Read past the end of the data: %1 bytes wanted at offset %2 of %3")
                             .arg(count)
                             .arg(offset)
                             .arg(bytes.size()));
}

quint8 readUint8(QByteArrayView bytes, qsizetype offset)
{
    requireBytes(bytes, offset, 1);
    return static_cast<quint8>(bytes[offset]);
}

namespace {
quint64 readLittleEndian(QByteArrayView bytes, qsizetype offset, int width)
{
    requireBytes(bytes, offset, width);
    quint64 v = 0;
    // Starts at the last byte, the most significant one: 10 27 gives 0x27, then 0x2710, which is
    // 10000.
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(bytes[offset + i]);
    return v;
}
} // namespace

quint16 readUint16(QByteArrayView bytes, qsizetype offset)
{
    return quint16(readLittleEndian(bytes, offset, 2));
}
quint32 readUint24(QByteArrayView bytes, qsizetype offset)
{
    return quint32(readLittleEndian(bytes, offset, 3));
}
quint32 readUint32(QByteArrayView bytes, qsizetype offset)
{
    return quint32(readLittleEndian(bytes, offset, 4));
}
quint64 readUint64(QByteArrayView bytes, qsizetype offset)
{
    return readLittleEndian(bytes, offset, 8);
}

// The result points into the caller's buffer, which must outlive it.
QByteArrayView readBytes(QByteArrayView bytes, qsizetype offset, qsizetype count)
{
    requireBytes(bytes, offset, count);
    return bytes.sliced(offset, count);
}

namespace {
// Must give the same verdict as isValidUtf8Ssse3, because isValidUtf8 picks between the two by
// length and processor alone.
bool isValidUtf8Scalar(const unsigned char *p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            // an ASCII run: eight bytes at a time
            ++i;
            while (i + 8 <= n) {
                quint64 word;
                // memcpy, as p + i need not be aligned for a quint64. A top bit set in any of the
                // eight bytes ends the run, and the outer loop then steps up to that byte.
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ull)
                    break;
                i += 8;
            }
            continue;
        }
        // Three-byte forms first: most non-ASCII text here (Thai) is made of them.
        if ((c & 0xF0) == 0xE0) {
            // Tested before p[i + 1] and p[i + 2] are read, so a sequence cut off by the end is
            // refused and not read past.
            if (n - i < 3)
                return false;
            const unsigned b1 = p[i + 1], b2 = p[i + 2];
            if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
                return false;
            // Testing the decoded value saves special bounds on the second byte: E0 80 80 gives 0,
            // below 0x800, and ED A0 80 gives 0xD800.
            const unsigned cp = ((c & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) // overlong, surrogate
                return false;
            i += 3;
            continue;
        }
        // Starts at C2, as C0 and C1 could only spell values below 0x80. Those two and stray
        // continuations 80 to BF fall through to the c < 0xF0 test and fail there.
        if (c >= 0xC2 && c <= 0xDF) {
            if (n - i < 2 || (p[i + 1] & 0xC0) != 0x80)
                return false;
            i += 2;
            continue;
        }
        if (c < 0xF0 || c > 0xF4 || n - i < 4)
            return false;
        const unsigned b1 = p[i + 1];
        // F0 8F BF BF would be U+FFFF, which fits in three bytes, so F0 needs at least 90 next; F4
        // 90 80 80 would be U+110000, so F4 allows at most 8F.
        if (b1 < (c == 0xF0 ? 0x90u : 0x80u) || b1 > (c == 0xF4 ? 0x8Fu : 0xBFu)) // overlong, above U+10FFFF
            return false;
        if ((p[i + 2] & 0xC0) != 0x80 || (p[i + 3] & 0xC0) != 0x80)
            return false;
        i += 4;
    }
    return true;
}

#ifdef VELMORA_UTF8_SSSE3
// Sixteen bytes at a time, by classifying each byte pair with three table look-ups (the
// high and low half of the first byte, the high half of the second), which together
// flag every malformed pair; a byte two or three places after a three- or four-byte lead
// must be a continuation, which the look-ups cannot see and is checked on its own.
// Thai text, three bytes a letter, goes about ten times faster than byte by byte.
struct Utf8Blocks {
    // The block before the current one, whose last three bytes are needed for a sequence that
    // crosses the boundary. It starts as zeros, which read as ASCII before the text.
    __m128i previous;
    // Gathers the faults of all blocks and is tested once at the end, so the loop has no early
    // exit.
    __m128i error;
};

// Adds one block's faults to blocks.error and keeps the block as previous, so blocks must be
// passed in text order. Being always_inline, it needs a caller that targets ssse3 too.
__attribute__((target("ssse3"), always_inline)) inline void checkUtf8Block(Utf8Blocks &blocks, __m128i input)
{
    // what a pair of bytes can break
    constexpr char tooShort = 1 << 0;                     // a lead or ASCII byte, then a lead
    constexpr char tooLong = 1 << 1;                      // ASCII, then a continuation
    constexpr char overlong3 = 1 << 2;                    // E0 80..9F
    constexpr char tooLarge = 1 << 3;                     // F4 90..BF, F5..FF
    constexpr char surrogate = 1 << 4;                    // ED A0..BF
    constexpr char overlong2 = 1 << 5;                    // C0, C1
    constexpr char tooLarge1000 = 1 << 6;                 // F5..FF 80..8F
    // Shares bit 6 with tooLarge1000, as eight bits have to hold nine faults. The two stay apart
    // by the first byte's low half, 0 here and 5 or more there, and either one means malformed.
    constexpr char overlong4 = 1 << 6;                    // F0 80..8F
    constexpr char twoConts = char(1 << 7);               // a continuation, then another
    constexpr char carry = tooShort | tooLong | twoConts; // the ones the low half does not narrow
    constexpr char large = carry | tooLarge | tooLarge1000;
    // A fault survives only if all three tables name it. For C0 80 the first gives tooShort and
    // overlong2, the second includes both, and the third has overlong2 but not tooShort, so
    // overlong2 remains.
    const __m128i firstHigh = _mm_setr_epi8(tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
                                            tooLong,                                         // 0_______
                                            twoConts, twoConts, twoConts, twoConts,          // 10______
                                            tooShort | overlong2,                            // 1100____
                                            tooShort,                                        // 1101____
                                            tooShort | overlong3 | surrogate,                // 1110____
                                            tooShort | tooLarge | tooLarge1000 | overlong4); // 1111____
    const __m128i firstLow = _mm_setr_epi8(carry | overlong3 | overlong2 | overlong4,        // ____0000
                                           carry | overlong2,                                // ____0001
                                           carry, carry,                                     // ____001_
                                           carry | tooLarge,                                 // ____0100
                                           large, large, large,                              // ____0101 to ____0111
                                           large, large, large, large, large,                // ____1000 to ____1100
                                           large | surrogate,                                // ____1101
                                           large, large);
    const __m128i secondHigh = _mm_setr_epi8(
        tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,                 // 0_______
        tooLong | overlong2 | twoConts | overlong3 | tooLarge1000 | overlong4,                          // 1000____
        tooLong | overlong2 | twoConts | overlong3 | tooLarge,                                          // 1001____
        tooLong | overlong2 | twoConts | surrogate | tooLarge,                                          // 101_____
        tooLong | overlong2 | twoConts | surrogate | tooLarge, tooShort, tooShort, tooShort, tooShort); // 11______
    const __m128i lowNibble = _mm_set1_epi8(0x0F);
    // Each lane holds the byte just before the one in the same lane of input; lane 0 takes the
    // last byte of the previous block.
    const __m128i prev1 = _mm_alignr_epi8(input, blocks.previous, 15);
    // There is no shift of single bytes, so 16-bit lanes are shifted and the mask removes the
    // neighbour's bits. It also keeps the index's top bit clear, which would make _mm_shuffle_epi8
    // give 0.
    const __m128i pairs = _mm_and_si128(
        _mm_and_si128(_mm_shuffle_epi8(firstHigh, _mm_and_si128(_mm_srli_epi16(prev1, 4), lowNibble)),
                      _mm_shuffle_epi8(firstLow, _mm_and_si128(prev1, lowNibble))),
        _mm_shuffle_epi8(secondHigh, _mm_and_si128(_mm_srli_epi16(input, 4), lowNibble)));
    // Bytes two and three places after leads from E0 and F0 reach 0x80 here: they must be
    // continuations, which the pair flags as twoConts, so the two cancel.
    const __m128i prev2 = _mm_alignr_epi8(input, blocks.previous, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, blocks.previous, 13);
    // The subtraction stops at 0, so bit 7 ends up set just for E0 and above two places back, or
    // F0 and above three places back: 0xE0 - 0x60 is 0x80, while 0xDF - 0x60 is 0x7F.
    const __m128i mustContinue = _mm_and_si128(_mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(char(0xE0 - 0x80))),
                                                            _mm_subs_epu8(prev3, _mm_set1_epi8(char(0xF0 - 0x80)))),
                                               _mm_set1_epi8(char(0x80)));
    // XOR reports a mismatch either way. In E0 B8 81 the last byte has twoConts from B8 and 0x80
    // from E0, and nothing is left. In C3 A9 A9 after ASCII, the last byte has twoConts with no
    // lead asking for it, and 0x80 stays.
    blocks.error = _mm_or_si128(blocks.error, _mm_xor_si128(mustContinue, pairs));
    blocks.previous = input;
}

__attribute__((target("ssse3"))) bool isValidUtf8Ssse3(const unsigned char *p, qsizetype n)
{
    Utf8Blocks blocks{_mm_setzero_si128(), _mm_setzero_si128()};
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16)
        checkUtf8Block(blocks, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
    if (i < n) {
        // The rest is copied so that the 16-byte load does not run past the input; the zero
        // padding reads as ASCII.
        unsigned char tail[16] = {};
        std::memcpy(tail, p + i, size_t(n - i));
        checkUtf8Block(blocks, _mm_loadu_si128(reinterpret_cast<const __m128i *>(tail)));
    }
    // ASCII after the end: a sequence cut short there shows as one
    checkUtf8Block(blocks, _mm_setzero_si128());
    // Each lane without a fault gives one mask bit, so 0xFFFF means all sixteen are clear.
    return _mm_movemask_epi8(_mm_cmpeq_epi8(blocks.error, _mm_setzero_si128())) == 0xFFFF;
}

// Asked at run time, since the program may run on a processor without SSSE3.
const bool hasSsse3 = __builtin_cpu_supports("ssse3");
#endif
} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
#ifdef VELMORA_UTF8_SSSE3
    if (bytes.size() >= 16 && hasSsse3)
        return isValidUtf8Ssse3(p, bytes.size());
#endif
    return isValidUtf8Scalar(p, bytes.size());
}

// The bytes must have passed isValidUtf8: the lead byte alone decides how far p is read, so a cut
// sequence would be read past its end.
qsizetype decodeCheckedUtf8(QByteArrayView bytes, char16_t *out)
{
    // Checked already, so each lead byte tells its sequence's length and nothing needs
    // checking again: a fifth faster than QString::fromUtf8 on the desk's Thai values.
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    char16_t *d = out;
    for (qsizetype i = 0; i < n;) {
        const uint c = p[i];
        if (c < 0x80) {
            *d++ = char16_t(c);
            i += 1;
        } else if (c >= 0xE0 && c < 0xF0) { // Thai letters, first
            *d++ = char16_t(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            // E0 B8 81 has become 0x38 << 6 | 0x01, the single unit 0x0E01.
            i += 3;
        } else if (c < 0xE0) {
            *d++ = char16_t(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
        } else {
            // F0 9F 98 80 gives 0x1F600, too large for one UTF-16 unit, so it is written as the
            // pair D83D DE00.
            const char32_t cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6)
                                | (p[i + 3] & 0x3F);
            *d++ = QChar::highSurrogate(cp);
            *d++ = QChar::lowSurrogate(cp);
            i += 4;
        }
    }
    return d - out;
}

QString fromCheckedUtf8(QByteArrayView bytes)
{
    // A leading BOM stays (QString::fromUtf8 drops it; in a stored value it is data).
    QString out(bytes.size(), Qt::Uninitialized); // never more UTF-16 units than bytes
    // Cuts off the unwritten rest: three Thai letters reserve nine units and keep three.
    out.truncate(decodeCheckedUtf8(bytes, reinterpret_cast<char16_t *>(out.data())));
    return out;
}

QString decodeUtf8(QByteArrayView bytes)
{
    // Has to come first, as the conversion trusts the lead bytes.
    if (!isValidUtf8(bytes))
        throw FormatException(QStringLiteral("Malformed UTF-8 data (%1 bytes)").arg(bytes.size()));
    return fromCheckedUtf8(bytes);
}

// A first byte below 0xFB is the value itself; FC, FD and FE announce 2, 3 or 8 bytes after it.
// The count includes the first byte: FC 2C 01 gives 300 and 3. FB and FF raise
// MySQLProtocolException.
std::pair<quint64, qsizetype> getVariableEncInt(QByteArrayView bytes, qsizetype offset)
{
    const quint8 first = readUint8(bytes, offset);
    if (first < 0xFB)
        return {first, 1};
    switch (first) {
    case 0xFC:
        return {readLittleEndian(bytes, offset + 1, 2), 3};
    case 0xFD:
        return {readLittleEndian(bytes, offset + 1, 3), 4};
    case 0xFE:
        return {readLittleEndian(bytes, offset + 1, 8), 9};
    default:
        throw MySQLProtocolException(QStringLiteral("Wrong first byte, while decoding getVariableEncInt"));
    }
}

qint64 clampToInt64(quint64 value)
{
    constexpr auto max = static_cast<quint64>(std::numeric_limits<qint64>::max());
    return static_cast<qint64>(value > max ? max : value);
}

std::pair<QByteArrayView, qsizetype> getLengthEncodedBytes(QByteArrayView bytes, qsizetype offset)
{
    const auto [length, k] = getVariableEncInt(bytes, offset);
    const qint64 n = clampToInt64(length);
    // Braced values are evaluated left to right, so a length that does not fit makes readBytes
    // throw before k + n is computed, a sum that could overflow for a clamped length.
    return {readBytes(bytes, offset + k, n), k + n};
}

std::pair<QString, qsizetype> getUtf8LengthEncodedString(QByteArrayView bytes, qsizetype offset)
{
    const auto [view, consumed] = getLengthEncodedBytes(bytes, offset);
    return {decodeUtf8(view), consumed};
}

std::pair<QString, qsizetype> getUtf8NullTerminatedString(QByteArrayView bytes, qsizetype offset)
{
    // A count of 0 checks the offset alone, which sliced requires to be in range.
    requireBytes(bytes, offset, 0);
    const QByteArrayView rest = bytes.sliced(offset);
    qsizetype end = rest.indexOf('\0');
    if (end < 0)
        end = rest.size();
    // For "ab" without a terminator this gives 3, so offset plus consumed can lie one past the
    // end, where a further read raises RangeError.
    return {decodeUtf8(rest.first(end)), end + 1};
}

QString getUtf8StringEOF(QByteArrayView bytes, qsizetype offset)
{
    // An offset equal to the size passes and gives an empty string.
    requireBytes(bytes, offset, 0);
    return decodeUtf8(bytes.sliced(offset));
}

void ByteWriter::writeUint8(quint8 v)
{
    m_bytes.append(static_cast<char>(v));
}

void ByteWriter::writeUint16(quint16 v)
{
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    m_bytes.append(b, 2);
}

void ByteWriter::writeUint32(quint32 v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    m_bytes.append(b, 4);
}

void ByteWriter::writeUint64(quint64 v)
{
    // Low half first, which keeps all eight bytes in little-endian order.
    writeUint32(quint32(v & 0xFFFFFFFFu));
    writeUint32(quint32(v >> 32));
}

void ByteWriter::writeBytes(QByteArrayView bytes)
{
    m_bytes.append(bytes);
}

void ByteWriter::writeZeros(qsizetype count)
{
    m_bytes.append(count, '\0');
}

// The inverse of getVariableEncInt, choosing the shortest form that holds the value.
void writeVariableEncInt(ByteWriter &writer, quint64 value)
{
    // 251 is 0xFB, from where a first byte no longer stands for itself, so 251 is written as FC FB
    // 00.
    if (value < 251) {
        writer.writeUint8(quint8(value));
    } else if (value <= 0xFFFF) {
        writer.writeUint8(0xFC);
        writer.writeUint16(quint16(value));
    } else if (value <= 0xFFFFFF) {
        writer.writeUint8(0xFD);
        // Three bytes, low two first: 70000 is 0x011170 and goes out as FD 70 11 01.
        writer.writeUint16(quint16(value & 0xFFFF));
        writer.writeUint8(quint8(value >> 16));
    } else {
        writer.writeUint8(0xFE);
        writer.writeUint64(value);
    }
}

QString byteListText(QByteArrayView bytes)
{
    // The server decides the length: a 16 MB packet must not become a 60-million-character
    // message.
    const qsizetype shown = std::min<qsizetype>(bytes.size(), previewLimit);
    QString text;
    // Up to three digits and a separator of two make five characters a byte; 40 covers the
    // brackets and the closing count.
    text.reserve(shown * 5 + 40);
    text += QLatin1Char('[');
    for (qsizetype i = 0; i < shown; ++i) {
        if (i)
            text += QLatin1String(", ");
        text += QString::number(static_cast<quint8>(bytes[i]));
    }
    text += QLatin1Char(']');
    if (bytes.size() > shown)
        text += QStringLiteral(" and %1 more bytes").arg(bytes.size() - shown);
    return text;
}

QString namePreview(const QString &name)
{
    return textPreview(name, previewLimit);
}

QString textPreview(const QString &text, qsizetype limit)
{
    // The limit counts UTF-16 units, while the remainder below is counted in characters.
    qsizetype shown = std::min<qsizetype>(text.size(), limit);
    if (shown < text.size() && text.at(shown - 1).isHighSurrogate())
        --shown; // never cut a character in two
    if (shown == text.size())
        return text;
    qsizetype more = 0;
    // Skipping low surrogates counts a pair once. With limit 64, 63 letters, an emoji and a "b"
    // are cut at 63 and report 2 more.
    for (qsizetype i = shown; i < text.size(); ++i)
        more += text.at(i).isLowSurrogate() ? 0 : 1;
    return text.left(shown) + QStringLiteral("... and %1 more characters").arg(more);
}

} // namespace velmora::mysql
