/*
 * Pins down what parseJsonObject and encodeJsonObject promise each other. The parser turns the
 * text of one JSON object into name and value pairs, with nullopt standing for a value that is not
 * a string. The encoder writes pairs of strings as compact text, which the parser must read back
 * unchanged. Text that breaks the grammar must end in std::runtime_error, not in a partial result.
 */
#include "ordered_json.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmora::secure_storage;

namespace {

using Members = JsonMembers;

TEST(OrderedJson, KeepsFileOrderAndSkipsNonTextValues)
{
    const Members got = parseJsonObject(
        uR"( { "z":"1", "n": -12.5e+3, "a":"2", "o":{"x":[1,true,null,"s"]}, "b":false } )");
    const Members want{{u"z"_qs, u"1"_qs},  {u"n"_qs, std::nullopt}, {u"a"_qs, u"2"_qs},
                       {u"o"_qs, std::nullopt}, {u"b"_qs, std::nullopt}};
    EXPECT_EQ(got, want);
}

TEST(OrderedJson, RepeatedNameKeepsFirstPlaceAndLastValue)
{
    const Members got = parseJsonObject(uR"({"a":"1","b":"2","a":"3"})");
    const Members want{{u"a"_qs, u"3"_qs}, {u"b"_qs, u"2"_qs}};
    EXPECT_EQ(got, want);
}

TEST(OrderedJson, DecodesEscapes)
{
    // The raw literal leaves the backslashes for the parser to decode. The last two escapes are
    // one surrogate pair: 0x10000 + (0x3d << 10) + 0x200 = U+1F600.
    const Members got = parseJsonObject(uR"({"k":"\"\\\/\b\f\n\r\t\u0e01\ud83d\ude00"})");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(*got[0].second, QString::fromUtf8("\"\\/\b\f\n\r\tก😀"));
}

TEST(OrderedJson, RejectsWhatIsNotOneObject)
{
    const char16_t *cases[] = {
        u"",            u"[]",           u"\"text\"",        u"null",
        u"{",           u"{\"a\":}",     u"{\"a\":\"1\",}",  u"{\"a\" \"1\"}",
        u"{a:\"1\"}",   u"{\"a\":01}",   u"{\"a\":1.}",      u"{\"a\":tru}",
        u"{\"a\":\"\\x\"}", u"{\"a\":\"\\u12g4\"}", u"{\"a\":\"x\ny\"}", u"{} {}",
        u"\ufeff{}",    u"{\"a\":[1,]}", u"{\"a\":\"unterminated}",
    };
    for (const char16_t *text : cases)
        EXPECT_THROW(parseJsonObject(QStringView(text)), std::runtime_error) << QString::fromUtf16(text).toStdString();
}

TEST(OrderedJson, RejectsDeepNestingWithoutCrashing)
{
    // The brackets balance, so only the depth can be the reason for rejection.
    const QString deep = u"{\"a\":"_qs + QString(100000, u'[') + QString(100000, u']') + u"}"_qs;
    EXPECT_THROW(parseJsonObject(deep), std::runtime_error);
}

TEST(OrderedJson, EncodesCompactlyAndRoundTrips)
{
    const std::vector<std::pair<QString, QString>> members{
        {u"hospname"_qs, QString::fromUtf8("โรงพยาบาล \"ทดสอบ\"\\")},
        {u"ctl"_qs, QString::fromUtf16(u"\u0001\n\t")},
        {u"lone"_qs, QString(QChar(0xD800))}};
    const QString text = encodeJsonObject(members);
    EXPECT_EQ(text, QString::fromUtf8("{\"hospname\":\"โรงพยาบาล \\\"ทดสอบ\\\"\\\\\","
                                      "\"ctl\":\"\\u0001\\n\\t\",\"lone\":\"\\ud800\"}"));
    const Members back = parseJsonObject(text);
    ASSERT_EQ(back.size(), members.size());
    // Compared field by field because the parser's values are optional and the encoder's are not.
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(back[i].first, members[i].first);
        EXPECT_EQ(back[i].second, members[i].second);
    }
}

} // namespace
