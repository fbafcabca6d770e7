// Field codecs, the stream splitter and the text forms of errors.

#include "mysql/exception.h"
#include "mysql/mysql_protocol/field_codecs.h"
#include "mysql/mysql_protocol/packet/result_set.h"
#include "mysql/mysql_protocol/packet_splitter.h"
#include "mysql/sql_literal.h"

#include "bytes.h"

#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QStringDecoder>

#include <limits>
#include <vector>

using namespace velmora;
using namespace velmora::mysql;
using velmora::test::hex;

// Checks the byte-level pieces of the MySQL client against hand-written tables: length-encoded
// integers and strings, strict UTF-8, the cutting of a stream into packets, error texts, SQL
// literals and the storage of result rows. Input is mostly written as hex text and turned into
// bytes by hex(). The UTF-8 check is compared with a second, simple implementation kept here, over
// exhaustive and random input. Each test builds its own objects, so their order does not matter.
TEST(FieldCodecs, LengthEncodedIntegersDecode)
{
    const struct {
        const char *bytes;
        quint64 value;
        qsizetype consumed;
    } cases[] = {
        {"00", 0, 1},
        {"fa", 250, 1},
        {"fc 01 02", 513, 3},
        {"fd 01 02 03", 0x030201, 4},
        {"fe ff ff ff ff ff ff ff ff", std::numeric_limits<quint64>::max(), 9},
        {"fe 01 00 00 00 00 00 00 80", 0x8000000000000001ull, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        // The consumed count includes the lead byte. For "fc 01 02" the lead announces two bytes,
        // lowest first: 0x01 + 0x02 * 256 = 513, with 3 bytes consumed.
        const auto [value, consumed] = getVariableEncInt(hex(c.bytes), 0);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(consumed, c.consumed);
    }
    // A plain cast would turn the largest unsigned value into -1; clamping keeps it at the largest
    // signed one.
    EXPECT_EQ(clampToInt64(std::numeric_limits<quint64>::max()), std::numeric_limits<qint64>::max());
}

TEST(FieldCodecs, MalformedAndTruncatedIntegersFail)
{
    // Neither byte can start an integer: in a row, fb marks NULL. This is a protocol error, unlike
    // the input below, which merely ends too early.
    for (const char *bad : {"fb", "ff"}) {
        try {
            getVariableEncInt(hex(bad), 0);
            ADD_FAILURE() << bad;
        } catch (const MySQLProtocolException &e) {
            EXPECT_EQ(e.text(),
                      QStringLiteral("MySQLProtocolException: Wrong first byte, while decoding getVariableEncInt"));
        }
    }
    // Each input stops at least one byte short of what its lead byte announces; the last has seven
    // bytes after fe where eight are needed.
    for (const char *cut : {"", "fc 01", "fd 01 02", "fe 01 02 03 04 05 06 07"})
        EXPECT_THROW(getVariableEncInt(hex(cut), 0), RangeError) << cut;
}

TEST(FieldCodecs, LengthEncodedIntegersEncode)
{
    // Values on both sides of each change of width. 251 already needs the fc form, since the
    // single bytes from fb upwards have other meanings.
    const struct {
        quint64 value;
        const char *bytes;
    } cases[] = {
        {250, "fa"},
        {251, "fc fb 00"},
        {65535, "fc ff ff"},
        {65536, "fd 00 00 01"},
        {16777215, "fd ff ff ff"},
        {16777216, "fe 00 00 00 01 00 00 00 00"},
    };
    for (const auto &c : cases) {
        ByteWriter w;
        writeVariableEncInt(w, c.value);
        EXPECT_EQ(w.bytes(), hex(c.bytes)) << c.value;
        EXPECT_EQ(getVariableEncInt(w.bytes(), 0).first, c.value); // and back
    }
}

TEST(FieldCodecs, TextReaders)
{
    const QByteArray thai = QStringLiteral("ไทย").toUtf8();
    // Three Thai letters of three bytes each give a prefix of 9 and 10 bytes consumed. The tail
    // behind them shows that reading stops at the length and not at the end of input.
    const QByteArray lenencThai = QByteArray(1, char(thai.size())) + thai + "tail";
    const auto [text, consumed] = getUtf8LengthEncodedString(lenencThai, 0);
    EXPECT_EQ(text, QStringLiteral("ไทย"));
    EXPECT_EQ(consumed, 1 + thai.size());

    // Kept in a named variable because the view returned below points into it.
    const QByteArray run = hex("03 aa bb cc dd");
    const auto [view, n] = getLengthEncodedBytes(run, 0);
    EXPECT_EQ(view.data(), run.constData() + 1); // a view, not a copy
    EXPECT_EQ(view.toByteArray(), hex("aa bb cc"));
    EXPECT_EQ(n, 4);
    // The prefix promises five bytes and two follow.
    EXPECT_THROW(getLengthEncodedBytes(hex("05 aa bb"), 0), RangeError);

    // The length 5 is passed explicitly, since the constructor would otherwise stop at the
    // embedded zero. The 3 consumed bytes are "ab" and its terminator.
    EXPECT_EQ(getUtf8NullTerminatedString(QByteArray("ab\0cd", 5), 0),
              std::make_pair(QStringLiteral("ab"), qsizetype(3)));
    // No terminator: the rest of the input, reported as its length + 1.
    EXPECT_EQ(getUtf8NullTerminatedString(QByteArray("xabc"), 1), std::make_pair(QStringLiteral("abc"), qsizetype(4)));
    EXPECT_EQ(getUtf8StringEOF(QByteArray("xyz"), 1), QStringLiteral("yz"));
    // An offset equal to the size is allowed and gives empty text; one further is out of range.
    EXPECT_EQ(getUtf8StringEOF(QByteArray("xyz"), 3), QString());
    EXPECT_THROW(getUtf8StringEOF(QByteArray("xyz"), 4), RangeError);
}

TEST(FieldCodecs, Utf8IsDecodedStrictly)
{
    const struct {
        const char *bytes;
        bool valid;
    } cases[] = {
        {"e0 b9 84", true},     // ไ
        {"ef bb bf 41", true},  // a leading BOM stays text
        {"e0 b9", false},       // cut in the middle of a letter
        {"c0 af", false},       // overlong
        {"ed a0 80", false},    // surrogate
        {"f4 90 80 80", false}, // beyond U+10FFFF
        {"ff", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        // Encoding the text again and comparing bytes would reveal a lost BOM: "ef bb bf 41" would
        // come back as "41".
        if (c.valid)
            EXPECT_EQ(decodeUtf8(hex(c.bytes)).toUtf8(), hex(c.bytes));
        else
            EXPECT_THROW(decodeUtf8(hex(c.bytes)), FormatException);
    }
}

namespace {
// Well-formed UTF-8 by the table of RFC 3629, byte by byte.
bool wellFormedUtf8(const QByteArray &bytes)
{
    // Read as unsigned, because plain char may be signed and bytes from 0x80 up would then compare
    // as negative.
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    // False past the end as well, so a sequence cut off by the end of input counts as malformed
    // without a separate check.
    const auto in = [&](qsizetype i, uint low, uint high) { return i < n && p[i] >= low && p[i] <= high; };
    for (qsizetype i = 0; i < n;) {
        const uint c = p[i];
        qsizetype extra = 0;
        uint low = 0x80, high = 0xBF; // the range of the byte after the lead
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            // After E0 a smaller byte would be an overlong form: E0 9F BF would spell U+07FF,
            // which fits in two bytes.
            low = c == 0xE0 ? 0xA0 : 0x80;
            // ED A0 80 would be U+D800, the first surrogate, so ED allows nothing above 9F.
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            // The same overlong rule for four bytes: F0 8F BF BF would be U+FFFF, which fits in
            // three.
            low = c == 0xF0 ? 0x90 : 0x80;
            // F4 90 80 80 would be U+110000, one past the last code point.
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        // The narrowed range applies to the second byte alone; the loop below holds the remaining
        // ones to 80 to BF.
        if (extra > 0 && !in(i + 1, low, high))
            return false;
        for (qsizetype k = 2; k <= extra; ++k)
            if (!in(i + k, 0x80, 0xBF))
                return false;
        i += 1 + extra;
    }
    return true;
}
} // namespace

// The validator reads long input in blocks: every lead byte with every following byte, and
// the bytes after those from a set that covers each class, at the places where a sequence
// straddles a block's end or the input's, in short and long input; then random text from
// the same classes. Each answer must match the table.
TEST(FieldCodecs, Utf8CheckAgreesWithTheTableEverywhere)
{
    // Mostly the edges of the second-byte ranges above, plus an ASCII byte and two lead bytes,
    // which may not stand inside a sequence.
    const uchar tails[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC2, 0xE0};
    qsizetype checked = 0, valid = 0;
    // Starting at 13 or 15 carries the four bytes across index 16; starting at size - 3 or later
    // lets the end of input cut them off.
    for (const qsizetype size : {4, 20, 33})
        for (const qsizetype at : {qsizetype(0), size - 4, size - 3, size - 2, size - 1, qsizetype(13), qsizetype(15)})
            for (uint lead = 0x80; lead <= 0xFF; ++lead)
                for (uint second = 0; second <= 0xFF; ++second)
                    for (const uchar third : tails)
                        for (const uchar fourth : {uchar(0x41), uchar(0x80), uchar(0xBF)}) {
                            // Offsets 13 and 15 do not exist in the four-byte input.
                            if (at < 0 || at >= size)
                                continue;
                            QByteArray text(size, 'a');
                            const uchar sequence[] = {uchar(lead), uchar(second), third, fourth};
                            // Bytes that would fall past the end are dropped: at offset 18 of 20
                            // only the lead and the second byte are written.
                            for (qsizetype k = 0; k < 4 && at + k < size; ++k)
                                text[at + k] = char(sequence[k]);
                            const bool expected = wellFormedUtf8(text);
                            ++checked;
                            valid += expected;
                            if (isValidUtf8(text) != expected) {
                                // Stops at the first mismatch, since one mistake in the validator
                                // could otherwise report a huge number of cases.
                                ADD_FAILURE() << "at " << at << " of " << size << ": " << text.toHex(' ').toStdString();
                                return;
                            }
                        }
    // Both outcomes must have occurred; otherwise a validator with one constant answer could pass.
    EXPECT_GT(valid, 0);
    EXPECT_LT(valid, checked);

    // Bytes at the edges of the classes, including C0, C1, F5 and FF, which never occur in
    // well-formed text.
    const uchar alphabet[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                              0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    // whole characters of every length, at the edges of their ranges, and a BOM
    const QByteArray characters[] = {hex("e0 b9 84"),    hex("e0 b8 97"),    hex("c2 80"),       hex("c3 a9"),
                                     hex("df bf"),       hex("e0 a0 80"),    hex("ef bf bf"),    hex("ef bb bf"),
                                     hex("f0 90 80 80"), hex("f0 9f 98 80"), hex("f4 8f bf bf"), QByteArray("z")};
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    quint32 state = 12345;
    // The upper half of the state is used because the low bits of such a generator repeat after
    // very few steps. The multiplication is meant to wrap at 32 bits.
    const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    qsizetype decoded = 0;
    for (int round = 0; round < 200000; ++round) {
        QByteArray text;
        // A target of 0 to 69 bytes. The last whole character may carry the text up to three bytes
        // beyond it.
        const int size = int(next() % 70);
        // Even rounds use whole characters alone and are therefore valid; odd rounds mix in single
        // bytes, which mostly breaks the text.
        const bool wholeCharacters = round % 2 == 0;
        while (text.size() < size)
            if (wholeCharacters || next() % 3 == 0)
                text.append(characters[next() % std::size(characters)]);
            else
                text.append(char(alphabet[next() % sizeof alphabet]));
        const bool valid = wellFormedUtf8(text);
        if (isValidUtf8(text) != valid) {
            ADD_FAILURE() << text.toHex(' ').toStdString();
            return;
        }
        // valid text decodes as Qt decodes it, a leading BOM kept
        if (valid
            && fromCheckedUtf8(text)
                   != QString(
                       QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)(text))) {
            ADD_FAILURE() << "decoded wrong: " << text.toHex(' ').toStdString();
            return;
        }
        decoded += valid;
    }
    // The even rounds alone supply 100,000 valid texts, so a higher count means that some mixed
    // rounds were valid and decoded too.
    EXPECT_GT(decoded, 100000);
}

namespace {
// Passes one chunk to the splitter and copies each packet it hands out, so the results do not
// depend on how long the views stay valid. Returning true asks for the next packet.
std::vector<QByteArray> feed(PacketSplitter &s, const QByteArray &chunk)
{
    std::vector<QByteArray> out;
    s.split(chunk, [&](QByteArrayView p) {
        out.push_back(p.toByteArray());
        return true;
    });
    return out;
}
} // namespace

TEST(PacketSplitter, CutsPacketsAcrossChunks)
{
    // Three length bytes, lowest first, then the sequence number and the payload. The splitter
    // hands packets out with their header, so the expected values are these whole arrays.
    const QByteArray a = hex("01 00 00 00 aa");
    const QByteArray b = hex("02 00 00 01 bb cc");
    const QByteArray c = hex("03 00 00 02 dd ee ff");
    const QByteArray empty = hex("00 00 00 03");

    PacketSplitter s;
    // two whole packets and 2 bytes of a third
    EXPECT_EQ(feed(s, a + b + c.left(2)), (std::vector<QByteArray>{a, b}));
    // Two bytes are not even a complete header, so the length is still unknown and the bytes have
    // to be kept.
    EXPECT_EQ(s.pendingBytes(), c.left(2));
    // The kept bytes and the new chunk together form c. A packet with length 0 is complete with
    // its header and must be delivered at once.
    EXPECT_EQ(feed(s, c.mid(2) + empty), (std::vector<QByteArray>{c, empty}));
    EXPECT_TRUE(s.pendingBytes().isEmpty());

    // a whole header with a short payload waits whole
    EXPECT_TRUE(feed(s, c.left(5)).empty());
    EXPECT_EQ(s.pendingBytes(), c.left(5));
    EXPECT_EQ(feed(s, c.mid(5)), std::vector<QByteArray>{c});

    // one byte at a time
    std::vector<QByteArray> got;
    // 18 chunks of one byte, so every header and payload is split at each possible place.
    for (char byte : a + b + c)
        for (auto &p : feed(s, QByteArray(1, byte)))
            got.push_back(p);
    EXPECT_EQ(got, (std::vector<QByteArray>{a, b, c}));
    EXPECT_TRUE(s.pendingBytes().isEmpty());
}

TEST(PacketSplitter, StopsWhenTheHandlerSaysSo)
{
    PacketSplitter s;
    int seen = 0;
    // The first call makes seen 1, and 1 < 1 is false, which stops the splitter. The second packet
    // is complete but is neither delivered nor kept as pending.
    s.split(hex("01 00 00 00 aa 01 00 00 01 bb"), [&](QByteArrayView) { return ++seen < 1; });
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(s.pendingBytes().isEmpty());
}

TEST(Errors, TextForms)
{
    // Held as exception_ptr so that one table can carry unrelated types, even an int, which has no
    // text of its own.
    const struct {
        std::exception_ptr error;
        const char *text;
    } cases[] = {
        {std::make_exception_ptr(MySQLClientException(QStringLiteral("m"))), "MySQLClientException: m"},
        {std::make_exception_ptr(MySQLProtocolException(QStringLiteral("m"))), "MySQLProtocolException: m"},
        {std::make_exception_ptr(MySQLServerException(QStringLiteral("Access denied"), 1045)),
         "MySQLServerException [1045]: Access denied"},
        {std::make_exception_ptr(TimeoutException(QStringLiteral("late"))), "TimeoutException: late"},
        {std::make_exception_ptr(SocketException(QStringLiteral("refused"))), "SocketException: refused"},
        {std::make_exception_ptr(FormatException(QStringLiteral("bad"))), "FormatException: bad"},
        {std::make_exception_ptr(RangeError(QStringLiteral("past"))), "RangeError: past"},
        {std::make_exception_ptr(UnimplementedError(QStringLiteral("no"))), "UnimplementedError: no"},
        {std::make_exception_ptr(AbsentValueError(QStringLiteral("none"))), "AbsentValueError: none"},
        {std::make_exception_ptr(std::runtime_error("plain")), "plain"},
        {std::make_exception_ptr(42), "Unknown error"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exceptionText(c.error), QString::fromUtf8(c.text));
    // what() carries the same text, for code that only knows std::exception
    EXPECT_STREQ(MySQLServerException(QStringLiteral("x"), 7).what(), "MySQLServerException [7]: x");
}

TEST(SqlLiteral, EscapesForTheServersMode)
{
    // With backslash escapes, quotes and control characters get a backslash. Without them, a
    // backslash is an ordinary character and a quote can only be doubled; everything else goes
    // through as it is.
    const struct {
        QString in;
        const char *escaped;   // backslashes are escapes
        const char *noEscapes; // NO_BACKSLASH_ESCAPES
    } cases[] = {
        {QStringLiteral("000012345"), "'000012345'", "'000012345'"},
        {QStringLiteral("O'Brien"), "'O\\'Brien'", "'O''Brien'"},
        {QStringLiteral("a\\b"), "'a\\\\b'", "'a\\b'"},
        {QStringLiteral("x' OR '1'='1"), "'x\\' OR \\'1\\'=\\'1'", "'x'' OR ''1''=''1'"},
        {QStringLiteral("a\\' OR 1 -- "), "'a\\\\\\' OR 1 -- '", "'a\\'' OR 1 -- '"},
        {QStringLiteral("l1\nl2\r\x1a\""), "'l1\\nl2\\r\\Z\\\"'", "'l1\nl2\r\x1a\"'"},
        {QStringLiteral("สมชาย"), "'สมชาย'", "'สมชาย'"},
        {QString(), "''", "''"},
    };
    // The input a\' shows why the mode matters: the first form escapes both characters, giving
    // a\\\', while the second leaves the backslash and doubles the quote, giving a\''. Using the
    // wrong form would let the quote end the literal early.
    for (const auto &c : cases) {
        EXPECT_EQ(mysqlStringLiteral(c.in, SqlLiteralMode::backslashEscapes), QString::fromUtf8(c.escaped));
        EXPECT_EQ(mysqlStringLiteral(c.in, SqlLiteralMode::noBackslashEscapes), QString::fromUtf8(c.noEscapes));
    }
    // The length is given because the text contains a zero character, where a plain C string would
    // end.
    const QString nul = QString::fromUtf8("a\0b", 3);
    EXPECT_EQ(mysqlStringLiteral(nul, SqlLiteralMode::backslashEscapes), QStringLiteral("'a\\0b'"));
    EXPECT_EQ(mysqlStringLiteral(nul, SqlLiteralMode::noBackslashEscapes), QLatin1Char('\'') + nul + QLatin1Char('\''));
}

// The allocator's own count (glibc) tells what the sets cost.
#ifdef __GLIBC__
TEST(ResultSetStorage, ManySmallResultSetsStaySmall)
{
    // A CALL can answer with thousands of one-row sets; each must cost about its row, not
    // a full storage block.
    auto columns = std::make_shared<const QList<velmora::mysql::MySQLColumnDefinitionPacket>>(
        QList<velmora::mysql::MySQLColumnDefinitionPacket>{velmora::mysql::MySQLColumnDefinitionPacket{}});
    // Allocated before the first reading, so the vector's own memory is not counted as growth.
    std::vector<velmora::mysql::MySQLPacketResultSet> sets(2000);
    const size_t before = mallinfo2().uordblks;
    for (auto &set : sets) {
        // All sets share one column list, so growth comes from the row storage and not from 2,000
        // copies of the definitions.
        set.columns = columns;
        set.appendRow(velmora::test::lenenc("12345"));
    }
    const size_t grown = mallinfo2().uordblks - before;
    // Storing rows has to allocate something, so zero growth means that this counter does not see
    // the allocator in use.
    if (grown == 0)
        GTEST_SKIP() << "the allocator does not report its use here";
    // An average below 4,096 bytes per set, or 8,192,000 in all, for rows of six bytes each.
    EXPECT_LT(grown, sets.size() * 4096);
}
#endif

TEST(ResultSetStorage, TextReadBackOutlivesItsSetAndStaysIndependent)
{
    // Text, bytes and NULL values, in small rows and in rows too large for a shared block;
    // values read as text share the set's memory, so they must survive it and must not
    // see each other's changes.
    MySQLColumnDefinitionPacket text, bytes;
    // The type together with the binary character set makes value() return raw bytes for this
    // column instead of text.
    bytes.type = MySQLColumnType::create(MySQLColumnType::varString);
    bytes.characterSet = binaryCharacterSet;
    // Held by pointer so that the set can be destroyed in the middle of the test while the texts
    // read from it live on.
    auto set = std::make_unique<MySQLPacketResultSet>();
    set->columns = std::make_shared<const QList<MySQLColumnDefinitionPacket>>(
        QList<MySQLColumnDefinitionPacket>{text, bytes, text});
    const QByteArray large = QString(30000, QChar(0x0E01)).toUtf8() + "z"; // 90,001 bytes
    const struct {
        QByteArray a, b; // b raw; "\xfb" alone is NULL for either
        std::optional<QString> c;
    } rows[] = {
        {"000012345", QByteArray("\x00\xff\x01", 3), QStringLiteral("นางสาว")},
        {"\xfb", "\xfb", std::nullopt},
        {large, "x", QStringLiteral("a😀b")},
        {"", "", QString()},
    };
    const auto lenenc = [](const QByteArray &v) {
        // One length byte covers sizes up to 250. The large value of 90,001 bytes is 0x015F91, so
        // its prefix is fd 91 5f 01.
        if (v.size() < 251)
            return velmora::test::lenenc(v);
        const auto n = uint(v.size());
        return QByteArray("\xfd") + char(n & 0xFF) + char((n >> 8) & 0xFF) + char(n >> 16) + v;
    };
    for (const auto &r : rows) {
        QByteArray payload;
        // The NULL marker is written bare. With a length in front it would be a value of one byte
        // instead.
        for (const auto &v : {r.a, r.b})
            payload += v == "\xfb" ? v : lenenc(v);
        payload += r.c ? lenenc(r.c->toUtf8()) : QByteArray("\xfb");
        set->appendRow(payload);
    }
    std::vector<QString> kept;
    for (qsizetype i = 0; i < qsizetype(std::size(rows)); ++i) {
        const auto &r = rows[i];
        SCOPED_TRACE(i);
        const auto a = set->text(i, 0);
        // The empty string in the last row must come back as a value; only the marker means NULL.
        ASSERT_EQ(a.has_value(), r.a != "\xfb");
        if (a) {
            EXPECT_EQ(*a, QString::fromUtf8(r.a));
            EXPECT_EQ(a->utf16()[a->size()], 0); // terminated, as QString promises
            kept.push_back(*a);
        }
        // NULL gives an invalid QVariant, while empty bytes give a valid one that holds an empty
        // array.
        const QVariant b = set->value(i, 1);
        if (r.b == "\xfb")
            EXPECT_FALSE(b.isValid());
        else
            EXPECT_EQ(b, QVariant(r.b));
        EXPECT_EQ(set->text(i, 2), r.c);
        EXPECT_EQ(set->value(i, 2), r.c ? QVariant(*r.c) : QVariant());
    }
    // From here on the set's memory is held only by the strings that were read from it.
    set.reset();
    // Four rows, one of them with NULL in the first column.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], QStringLiteral("000012345"));
    EXPECT_EQ(kept[1], QString::fromUtf8(large));
    // Growing and overwriting one text must leave the others alone, even where they came out of
    // the same storage.
    kept[0].append(QStringLiteral("-changed"));
    kept[0][0] = QLatin1Char('9');
    // Copied before kept[1] grows: the copy must keep the original text while kept[1] gets the
    // extra character.
    kept.push_back(kept[1]);
    kept[1].append(QLatin1Char('!'));
    EXPECT_EQ(kept[0], QStringLiteral("900012345-changed"));
    EXPECT_EQ(kept[2], QString());
    EXPECT_EQ(kept[3], QString::fromUtf8(large));
    EXPECT_EQ(kept[1], QString::fromUtf8(large) + QLatin1Char('!'));
}
