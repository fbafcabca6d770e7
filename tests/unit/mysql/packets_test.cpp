// Server packet decoders and client packet encoders, with byte tables.

#include "mysql/exception.h"
#include "mysql/mysql_protocol/packet.h"
#include "mysql/mysql_protocol/packet/auth_switch_request.h"
#include "mysql/mysql_protocol/packet/auth_switch_response.h"
#include "mysql/mysql_protocol/packet/column_count.h"
#include "mysql/mysql_protocol/packet/column_definition.h"
#include "mysql/mysql_protocol/packet/comm_query.h"
#include "mysql/mysql_protocol/packet/comm_quit.h"
#include "mysql/mysql_protocol/packet/eof.h"
#include "mysql/mysql_protocol/packet/error.h"
#include "mysql/mysql_protocol/packet/extra_auth_data.h"
#include "mysql/mysql_protocol/packet/handshake_response41.h"
#include "mysql/mysql_protocol/packet/initial_handshake.h"
#include "mysql/mysql_protocol/packet/ok.h"
#include "mysql/mysql_protocol/packet/result_set_row.h"

#include "bytes.h"
#include "handshake_bytes.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::mysql;
using velmora::test::framed;
using velmora::test::hex;
using velmora::test::lenenc;

// Byte strings written out by hand stand on one side of each check and the codec on the other, so
// a mistake shared by encode and decode cannot cancel out. A packet is a 4-byte header, three
// bytes of payload length with the low byte first and one sequence byte, followed by the payload.
TEST(Packets, FramingAndHeaders)
{
    // COM_QUIT is a single command byte 01, so the length is 1 and the given sequence number 3
    // lands in the fourth byte.
    EXPECT_EQ(MySQLPacket(3, std::make_shared<MySQLPacketCommQuit>()).encode(), hex("01 00 00 03 01"));
    // The length counts UTF-8 bytes, not characters: 9 ASCII bytes, 3 for the Thai letter and 1
    // for the command byte 03 make 13, or 0x0d.
    EXPECT_EQ(MySQLPacket(0, std::make_shared<MySQLPacketCommQuery>(QStringLiteral("SELECT 'ก'"))).encode(),
              hex("0d 00 00 00 03") + QStringLiteral("SELECT 'ก'").toUtf8());
    // Four different bytes show the order: 01 02 03 reads as 0x030201. The sequence byte 0xfe must
    // come out as 254, which a signed char would turn into -2.
    const auto header = MySQLPacket::decodePacketHeader(hex("01 02 03 fe"));
    EXPECT_EQ(header.payloadLength, 0x030201u);
    EXPECT_EQ(header.sequenceID, 0xFE);
    // getPacketLength() gives the size of the whole packet, so the 4 header bytes are added even
    // to the largest length that three bytes can hold.
    EXPECT_EQ(MySQLPacket::getPacketLength(hex("ff ff ff 00")), 0xFFFFFF + 4);
    // In the protocol a payload of exactly 0xFFFFFF bytes announces a continuation packet. frame()
    // does not split payloads and throws from that size on.
    EXPECT_THROW(MySQLPacket::frame(0, QByteArray(0xFFFFFF, 'x')), MySQLClientException);
}

TEST(Packets, GenericTypeDetection)
{
    // The first byte alone does not settle the type, because a row or another packet can start
    // with 00 or fe too. The cases therefore sit on both sides of the length limits: 7 bytes
    // against 6 for OK, 8 against 9 for EOF.
    const struct {
        const char *payload;
        MySQLGenericPacketType type;
    } cases[] = {
        {"00 00 00 02 00 00 00", MySQLGenericPacketType::ok},
        {"00 00 00 02 00 00", MySQLGenericPacketType::other}, // OK needs 7 bytes
        {"fe 00 00 02 00", MySQLGenericPacketType::eof},
        {"fe 00 00 02 00 00 00 00", MySQLGenericPacketType::eof},
        {"fe 00 00 02 00 00 00 00 00", MySQLGenericPacketType::other}, // 9 bytes: not an EOF
        {"ff 15 04", MySQLGenericPacketType::error},
        {"01 61", MySQLGenericPacketType::other},
    };
    // The type is read from a whole packet, so each payload gets a header first. On failure the
    // hex text tells which case broke.
    for (const auto &c : cases)
        EXPECT_EQ(MySQLPacket::detectPacketType(framed(0, hex(c.payload))), c.type) << c.payload;
    EXPECT_EQ(toString(MySQLGenericPacketType::eof), QStringLiteral("MySQLGenericPacketType.eof"));
}

TEST(Packets, GenericDecodingChoosesThePayloadKind)
{
    // The payload reads as marker 00, 1 affected row, insert id 0, status 0a 00 with the low byte
    // first, which is 0x000A, and no warnings.
    const auto ok = MySQLPacket::decodeGenericPacket(framed(2, hex("00 01 00 0a 00 00 00")));
    EXPECT_EQ(ok.sequenceID, 2);
    EXPECT_EQ(ok.payloadLength, 7u);
    // This has to be an ASSERT: with another payload type the reference cast on the next line
    // would throw std::bad_cast instead of reporting a plain failure.
    ASSERT_NE(dynamic_cast<const MySQLPacketOK *>(ok.payload.get()), nullptr);
    EXPECT_EQ(dynamic_cast<const MySQLPacketOK &>(*ok.payload).statusFlags, 0x000A);

    // A leading 01 marks extra auth data. The marker is dropped, and the rest, here the single
    // byte 03, is kept as text.
    const auto extra = MySQLPacket::decodeGenericPacket(framed(3, hex("01 03")));
    EXPECT_EQ(dynamic_cast<const MySQLPacketExtraAuthData &>(*extra.payload).pluginData, QStringLiteral("\x03"));

    try {
        // This packet is given with its header: length 1, sequence 2, payload 07. No generic kind
        // starts with 07, and the message lists the bytes of the whole packet in decimal, header
        // included.
        MySQLPacket::decodeGenericPacket(hex("01 00 00 02 07"));
        // Reached when the decode returns normally, so that a missing exception fails the test
        // rather than passing unseen.
        FAIL();
    } catch (const MySQLProtocolException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unsupported generic packet: [1, 0, 0, 2, 7]"));
    }
    // An OK whose length-encoded counts are malformed fails the decode.
    EXPECT_THROW(MySQLPacket::decodeGenericPacket(framed(1, hex("00 fb 00 00 00 00 00"))), MySQLProtocolException);
}

TEST(Packets, ErrorPackets)
{
    // Multi-byte text inside the message shows that it is decoded as UTF-8 and not byte by byte.
    const QByteArray message = QStringLiteral("Access denied for 'ผู้ใช้'").toUtf8();
    // The code follows the marker ff with its low byte first: 15 04 is 0x0415, or 1045, and 10 04
    // is 1040. In the longest case 3 header bytes, 6 for the state and 0xFFFFFF - 9 of text fill
    // the payload exactly; 512 characters are kept and the message names the other 16,776,694.
    const struct {
        const char *name;
        QByteArray payload;
        int code;
        QString text;
    } cases[] = {
        {"with SQL state", hex("ff 15 04") + "#28000" + message, 1045, QString::fromUtf8(message)},
        // Sent before the login: no state marker, the message starts at byte 3.
        {"without SQL state", hex("ff 10 04") + "Too many connections", 1040, QStringLiteral("Too many connections")},
        {"only a code", hex("ff 10 04"), 1040, QString()},
        // A message of the packet's full length: the first 512 characters are kept.
        {"endless message", hex("ff 10 04") + "#HY000" + QByteArray(0xFFFFFF - 9, 'm'), 1040,
         QString(512, QLatin1Char('m')) + QStringLiteral("... and %1 more characters").arg(0xFFFFFF - 9 - 512)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // This decoder takes the bare payload, unlike decodeGenericPacket(), which wants the
        // 4-byte header in front.
        const auto e = MySQLPacketError::decode(c.payload);
        EXPECT_EQ(e.errorCode, c.code);
        EXPECT_EQ(e.errorMessage, c.text);
    }
    // Three bytes are the minimum, the marker and a two-byte code. Here the second code byte is
    // absent.
    EXPECT_THROW(MySQLPacketError::decode(hex("ff 10")), RangeError);
}

TEST(Packets, EofAuthSwitchAndColumnCount)
{
    // An EOF holds the marker, two warning bytes and then two status bytes, so 08 00 at the end
    // gives 0x0008.
    EXPECT_EQ(MySQLPacketEOF::decode(hex("fe 00 00 08 00")).statusFlags, 0x0008);
    EXPECT_THROW(MySQLPacketEOF::decode(hex("fe")), RangeError);

    // The plugin name runs up to its NUL and everything behind that is plugin data: 20 scramble
    // bytes and a closing NUL, 21 in all.
    const auto sw = MySQLPacketAuthSwitchRequest::decode(hex("fe") + "mysql_native_password" + hex("00")
                                                         + hex("0102030405060708090a0b0c0d0e0f1011121314 00"));
    EXPECT_EQ(sw.authPluginName, QStringLiteral("mysql_native_password"));
    EXPECT_EQ(sw.authPluginData.size(), 21); // the server's NUL stays
    // With no NUL anywhere the name extends to the end of the payload and the data stays empty
    // instead of the decode failing.
    const auto bare = MySQLPacketAuthSwitchRequest::decode(hex("fe") + "sha256_password");
    EXPECT_EQ(bare.authPluginName, QStringLiteral("sha256_password"));
    EXPECT_TRUE(bare.authPluginData.isEmpty());
    try {
        // The marker must be fe. A payload that starts with 01 is extra auth data and is refused
        // here with a message of its own.
        MySQLPacket::decodeAuthSwitchRequestPacket(framed(2, hex("01 02")));
        FAIL();
    } catch (const MySQLProtocolException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot decode AuthSwitchResponse packet: type is not 0xfe"));
    }

    // The prefix fc says that a two-byte integer follows, low byte first: 2c 01 is 0x012c, or 300.
    const auto count = MySQLPacket::decodeColumnCountPacket(framed(1, hex("fc 2c 01")));
    EXPECT_EQ(dynamic_cast<const MySQLPacketColumnCount &>(*count.payload).columnCount, 300u);
    // A statement without a result set is answered with an OK in place of a column count. The
    // first byte decides here, so 3 bytes are enough, although detectPacketType() wants 7 for an
    // OK.
    EXPECT_NE(dynamic_cast<const MySQLPacketOK *>(
                  MySQLPacket::decodeColumnCountPacket(framed(1, hex("00 00 00"))).payload.get()),
              nullptr);
    // An ERR can also take the place of the count. Its code is 1, and the text starts straight
    // after it because no state marker is present.
    EXPECT_NE(dynamic_cast<const MySQLPacketError *>(
                  MySQLPacket::decodeColumnCountPacket(framed(1, hex("ff 01 00") + "x")).payload.get()),
              nullptr);
    try {
        // In answer to a query, fb asks the client to send the contents of the named local file.
        // The decoder throws, so no payload object carrying that name comes out of it.
        MySQLPacket::decodeColumnCountPacket(framed(1, hex("fb") + "/etc/passwd"));
        FAIL();
    } catch (const MySQLProtocolException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("COM_QUERY_RESPONSE of type 0xfb is not implemented"));
    }
}

// These packets travel from server to client only, so their encode() throws instead of producing
// bytes. The first check compares the entire message, including the class name, so rewording it in
// the encoder means changing it here.
TEST(Packets, ServerPacketsAreNotEncoded)
{
    try {
        MySQLPacketOK().encode();
        FAIL();
    } catch (const UnimplementedError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Encode not implementado for MySQLPacketOK"));
    }
    EXPECT_THROW(MySQLPacketInitialHandshake().encode(), UnimplementedError);
    EXPECT_THROW(MySQLColumnDefinitionPacket().encode(), UnimplementedError);
    EXPECT_THROW(MySQLPacketExtraAuthData().encode(), UnimplementedError);
}

TEST(InitialHandshake, DecodesTheWireLayout)
{
    test::Greeting g;
    // The four bytes of the base value all differ, so swapped or lost halves would show. The two
    // flags added are the ones that make the decoder read a plugin name (0x80000) and a second
    // part of the scramble (0x8000); the result is 0xA1BAC3D4.
    g.capabilities = 0xA1B2C3D4 | 0x80000 | 0x8000;
    const auto h = MySQLPacketInitialHandshake::decode(g.payload());
    EXPECT_EQ(h.protocolVersion, 10);
    EXPECT_EQ(h.serverVersion, QStringLiteral("10.11.6-MariaDB"));
    EXPECT_EQ(h.connectionID, 7u);
    EXPECT_EQ(h.capabilityFlags, g.capabilities); // low bytes and high bytes around charset and status
    EXPECT_EQ(h.charset, 45);
    // The handshake keeps its status as two raw bytes, unlike the OK and EOF packets, which turn
    // it into a number.
    EXPECT_EQ(h.statusFlags, hex("02 00"));
    EXPECT_EQ(h.authPluginName, QStringLiteral("mysql_native_password"));
    // scramble() joins the 8 bytes of part 1 with 12 bytes of part 2. These 20 bytes are the input
    // of the password digests.
    EXPECT_EQ(h.scramble(), hex("0102030405060708 090a0b0c0d0e0f1011121314"));
    // Only the two ends of the text are pinned down. Bytes are listed in decimal, and the last
    // field closes with a line break.
    EXPECT_TRUE(h.toString().startsWith(QStringLiteral("MySQLPacketInitialHandshake:\nauthPluginDataPart1: [1, 2,")));
    EXPECT_TRUE(h.toString().endsWith(QStringLiteral("statusFlags: [2, 0]\n")));
}

TEST(InitialHandshake, PartTwoLengthAndOptionalFields)
{
    // Part 2 takes the announced length less the 8 bytes of part 1, but at least 13 bytes. So 21
    // gives 13, 30 gives 22, and both 0 and 20, which would give less, are raised to 13.
    const struct {
        quint8 authDataLength;
        int part2Size;
    } lengths[] = {{21, 13}, {0, 13}, {20, 13}, {30, 22}};
    for (const auto &c : lengths) {
        test::Greeting g;
        g.authDataLength = c.authDataLength;
        g.part2 = QByteArray(c.part2Size, 'x');
        const auto h = MySQLPacketInitialHandshake::decode(g.payload());
        ASSERT_TRUE(h.authPluginDataPart2);
        EXPECT_EQ(h.authPluginDataPart2->size(), c.part2Size) << int(c.authDataLength);
        // The name follows part 2 directly. A wrong length would either swallow its first letters
        // or leave some of the x filler in front of it.
        EXPECT_EQ(h.authPluginName, QStringLiteral("mysql_native_password"));
    }

    test::Greeting noPluginAuth; // length byte ignored, no plugin name
    // Without 0x80000 the length byte has no meaning. Were 200 taken at its word, part 2 would be
    // 192 bytes long instead of 13.
    noPluginAuth.capabilities = 0x8000 | 0x200;
    noPluginAuth.authDataLength = 200;
    noPluginAuth.pluginName.reset();
    const auto h = MySQLPacketInitialHandshake::decode(noPluginAuth.payload());
    EXPECT_FALSE(h.authPluginName);
    EXPECT_EQ(h.authPluginDataPart2->size(), 13);

    test::Greeting insecure; // no part 2: no scramble
    // With 0x8000 absent, the decoder goes from the reserved bytes straight to the plugin name.
    insecure.capabilities = 0x200 | 0x80000;
    insecure.part2.clear();
    const auto old = MySQLPacketInitialHandshake::decode(insecure.payload());
    EXPECT_FALSE(old.authPluginDataPart2);
    EXPECT_EQ(old.authPluginName, QStringLiteral("mysql_native_password"));
    // Eight bytes of part 1 alone would give a useless digest, so scramble() throws rather than
    // return a short value.
    EXPECT_THROW(old.scramble(), AbsentValueError);

    test::Greeting unterminated;
    // A name that ends with the packet instead of a NUL must give the same text.
    unterminated.terminatePluginName = false;
    EXPECT_EQ(MySQLPacketInitialHandshake::decode(unterminated.payload()).authPluginName,
              QStringLiteral("mysql_native_password"));

    // The cuts fall after the protocol version (1), inside the server version text (5), inside the
    // connection id (20), before the capability bytes (30) and inside the reserved bytes (40).
    // Each must raise RangeError and not return a half-filled handshake.
    const QByteArray whole = test::Greeting().payload();
    for (qsizetype cut : {1, 5, 20, 30, 40})
        EXPECT_THROW(MySQLPacketInitialHandshake::decode(whole.left(cut)), RangeError) << cut;
}

namespace {
// Builds a column definition payload: six length-prefixed texts, then a fixed block whose size 0c
// covers charset 2, length 4, type 1, flags 2, decimals 1 and filler 2 bytes. The flags go out low
// byte first, so 0x1081 becomes 81 10.
QByteArray columnDef(const QByteArray &name, quint8 type, quint16 flags, const QByteArray &orgName = "org")
{
    return lenenc("def") + lenenc("db") + lenenc("t") + lenenc("tbl") + lenenc(name) + lenenc(orgName) + hex("0c")
           + hex("2d 00") + hex("ff 00 00 00") + QByteArray(1, char(type)) + QByteArray(1, char(flags & 0xFF))
           + QByteArray(1, char(flags >> 8)) + hex("00") + hex("00 00");
}

// Makes one column per type and flags pair, named c0, c1 and so on. They pass through the real
// decoder, so the row tests use columns as a connection would get them.
QList<MySQLColumnDefinitionPacket> columnsOf(std::initializer_list<std::pair<quint8, quint16>> kinds)
{
    QList<MySQLColumnDefinitionPacket> out;
    int i = 0;
    for (auto [type, flags] : kinds)
        out.append(MySQLColumnDefinitionPacket::decode(columnDef("c" + QByteArray::number(i++), type, flags)));
    return out;
}
} // namespace

TEST(ColumnDefinition, KeepsNameTypeAndFlags)
{
    // The original name differs from the name, which shows that the alias is the one kept. Both
    // flag bytes are non-zero, so losing either of them would show.
    const auto c = MySQLColumnDefinitionPacket::decode(columnDef("ชื่อ", 253, 0x1081, "fname"));
    EXPECT_EQ(c.name, QStringLiteral("ชื่อ"));
    EXPECT_EQ(c.type.code, 253);
    EXPECT_EQ(c.flags, 0x1081);
    const QByteArray whole = columnDef("n", 253, 0);
    // the decimals byte must be present; the 2 filler bytes after it need not
    EXPECT_NO_THROW(MySQLColumnDefinitionPacket::decode(whole.left(whole.size() - 2)));
    EXPECT_THROW(MySQLColumnDefinitionPacket::decode(whole.left(whole.size() - 3)), RangeError);
}

TEST(ResultSetRow, DecodesValuesByColumnKind)
{
    // A row carries no types, so each value is read by the column at the same position. Type 252
    // gives bytes with flag 0x0080 and text without it, while type 245 is parsed as JSON in spite
    // of that flag.
    const auto columns = columnsOf(
        {{253, 0}, {253, 0}, {252, 0x0080}, {252, 0}, {16, 0x0080}, {245, 0x0080}, {245, 0x0080}, {3, 0}});
    // NULL is the single byte fb where a length would stand. The text at the end belongs to no
    // column: decoding stops after the eighth value and leaves it unread.
    const QByteArray row = lenenc("ก") + hex("fb") + lenenc(QByteArray("\x00\x01", 2)) + lenenc("txt") + lenenc("\x03")
                           + lenenc("[1,2]") + lenenc("{bad") + lenenc("42") + "ignored";
    const auto values = MySQLResultSetRowPacket::decode(row, columns).values;
    ASSERT_EQ(values.size(), 8);
    EXPECT_EQ(values[0], QVariant(QStringLiteral("ก")));
    EXPECT_FALSE(values[1].isValid());                         // NULL takes one byte
    EXPECT_EQ(values[2], QVariant(QByteArray("\x00\x01", 2))); // BLOB with the binary flag
    EXPECT_EQ(values[3], QVariant(QStringLiteral("txt")));     // TEXT
    EXPECT_EQ(values[4], QVariant(QByteArray("\x03")));        // BIT
    EXPECT_EQ(values[5].toList(), (QVariantList{1, 2}));       // JSON
    EXPECT_EQ(values[6], QVariant(QStringLiteral("{bad")));    // not JSON: the text
    EXPECT_EQ(values[7], QVariant(QStringLiteral("42")));      // numbers stay text
}

TEST(ResultSetRow, JsonValues)
{
    EXPECT_EQ(parseJsonValue(QStringLiteral("{\"a\":{\"b\":true}}"))
                  .toMap()[QStringLiteral("a")]
                  .toMap()[QStringLiteral("b")],
              QVariant(true));
    // A bare scalar is valid JSON too, and comes back without its quotes.
    EXPECT_EQ(parseJsonValue(QStringLiteral("\"ก\"")), QVariant(QStringLiteral("ก")));
    EXPECT_EQ(parseJsonValue(QStringLiteral("2.5")).toDouble(), 2.5);
    // Put between brackets, this text would read as two arrays, [1],[2]. It is not one JSON value,
    // so it must come back unchanged as text.
    EXPECT_EQ(parseJsonValue(QStringLiteral("1],[2")), QVariant(QStringLiteral("1],[2")));
    const QVariant null = parseJsonValue(QStringLiteral("null"));
    EXPECT_TRUE(null.isValid()); // JSON null is a value, unlike SQL NULL
    EXPECT_TRUE(null.isNull());
}

// The first value is good in each row and the second is broken in its own way, and the exception
// type tells the ways apart.
TEST(ResultSetRow, ShortOrMalformedRowsFailCleanly)
{
    const auto columns = columnsOf({{253, 0}, {253, 0}});
    // Here the row ends before the second value. The next check announces 5 bytes and supplies
    // one.
    EXPECT_THROW(MySQLResultSetRowPacket::decode(lenenc("a"), columns), RangeError);
    EXPECT_THROW(MySQLResultSetRowPacket::decode(lenenc("a") + hex("05 61"), columns), RangeError);
    // ff is not a valid length prefix, so this is a protocol error and not a short read.
    EXPECT_THROW(MySQLResultSetRowPacket::decode(lenenc("a") + hex("ff"), columns), MySQLProtocolException);
    // e0 b9 are the first two bytes of a three-byte UTF-8 character. The decode throws instead of
    // putting a replacement character into the value.
    EXPECT_THROW(MySQLResultSetRowPacket::decode(lenenc("a") + hex("02 e0 b9"), columns), FormatException);
}

TEST(HandshakeResponse, NativePasswordBytes)
{
    // Both scramble parts are set here because the digest below holds for exactly these 20 bytes.
    // The NUL after part 2 must stay out of the digest.
    test::Greeting g;
    g.part1 = hex("0102030405060708");
    g.part2 = hex("090a0b0c0d0e0f1011121314 00");
    const auto handshake = MySQLPacketInitialHandshake::decode(g.payload());
    auto r = MySQLPacketHandshakeResponse41::createWithNativePassword(handshake, QStringLiteral("secret"),
                                                                      QStringLiteral("ผู้ใช้"));
    // digest computed outside this code base (Python hashlib) for the scramble 01..14
    const QByteArray digest = hex("b32bb3a583e1340c0a1108d58b1be49781ad8c2f");
    // In order: the packet limit 0x03200000 with its low byte first (50 MiB), charset 45, 23 zero
    // bytes, the user name with its NUL, and the digest behind its length 0x14, or 20.
    const QByteArray common = hex("00 00 20 03") + QByteArray(1, 45) + QByteArray(23, '\0')
                              + QStringLiteral("ผู้ใช้").toUtf8() + hex("00") + hex("14") + digest;
    EXPECT_EQ(r.encode(), hex("00 82 2b 00") + common + "mysql_native_password" + hex("00"));
    // Naming a database adds 0x08 to the capability flags and puts the name, with its NUL, between
    // the digest and the plugin name.
    r.database = QStringLiteral("hosxp");
    EXPECT_EQ(r.encode(), hex("08 82 2b 00") + common + "hosxp" + hex("00") + "mysql_native_password" + hex("00"));
    // Assigning a null string still counts as having a database: the flag stays set and a lone NUL
    // is sent as its name.
    r.database = QString();
    EXPECT_EQ(r.encode(), hex("08 82 2b 00") + common + hex("00") + "mysql_native_password" + hex("00"));
}

TEST(HandshakeResponse, AuthDataPerPlugin)
{
    const QByteArray scramble = hex("0102030405060708090a0b0c0d0e0f1011121314");
    // The passwords are hashed as UTF-8, which the Thai text puts to the test. The native digest
    // has 20 bytes, the caching_sha2 one 32.
    EXPECT_EQ(nativePasswordAuth(scramble, QStringLiteral("รหัส")), hex("5ed7a0f846d214ebfbc44fee113a3e04fef9768b"));
    EXPECT_EQ(cachingSha2PasswordAuth(scramble, QStringLiteral("secret")),
              hex("746ebe205d56a0707acb3e796e834e0dd7b1d61743b26bd5202c7a623230c7c9"));
    EXPECT_EQ(cachingSha2PasswordAuth(scramble, QStringLiteral("รหัส")),
              hex("14219679dddee9a9c4fed3d0ecc2fb874ab370b2f3365f752839459a9acd16b1"));
    // An empty password sends no auth data; servers refuse a digest of the empty text.
    EXPECT_TRUE(nativePasswordAuth(scramble, QString()).isEmpty());

    test::Greeting g;
    g.pluginName = QByteArray("sha256_password");
    // For this plugin the first response names the plugin but carries no auth data, even though a
    // password was given.
    const auto sha256 = MySQLPacketHandshakeResponse41::createWithSha256Password(
        MySQLPacketInitialHandshake::decode(g.payload()), QStringLiteral("secret"), QStringLiteral("u"));
    EXPECT_TRUE(sha256.authResponse.isEmpty());
    EXPECT_EQ(sha256.authPluginName, QStringLiteral("sha256_password"));

    // A switch request delivers the scramble with a NUL behind it. The answer equals the digest
    // computed above from the 20 bytes alone, so the NUL is left out.
    const QByteArray switchData = scramble + hex("00");
    EXPECT_EQ(MySQLPacketAuthSwitchResponse::createWithNativePassword(switchData, QStringLiteral("รหัส")).encode(),
              hex("5ed7a0f846d214ebfbc44fee113a3e04fef9768b"));
    // An empty password makes the whole payload empty, yet the packet is still sent, as the
    // scripted login cases show.
    EXPECT_TRUE(MySQLPacketAuthSwitchResponse::createWithNativePassword(switchData, QString()).encode().isEmpty());
    // With 19 bytes the scramble is one short, and the call throws rather than digest what there
    // is.
    EXPECT_THROW(MySQLPacketAuthSwitchResponse::createWithNativePassword(scramble.left(19), QStringLiteral("x")),
                 RangeError);
}
