// The store's core as every platform runs it: the platform's file access and protector come
// from core_platform.h, so the same cases run natively and in the Windows build.

#include "core_platform.h"

#include "folder_name.h"
#include "ordered_json.h"
#include "settings_core.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmora::store;

namespace {

Text u(const char16_t *s)
{
    return Text(s);
}

// ---- text and JSON --------------------------------------------------------------------------

TEST(StoreText, StrictUtf8)
{
    // One, three and four bytes of UTF-8 become one, one and two UTF-16 units, the last being a
    // surrogate pair.
    EXPECT_EQ(decodeUtf8Strictly("a\xe0\xb8\x81\xf0\x9f\x98\x80"), u(u"aก😀"));
    EXPECT_EQ(decodeUtf8Strictly("\xef\xbb\xbf{}"), u(u"\ufeff{}")); // a BOM stays a character
    // In order: a byte UTF-8 never uses, '/' in overlong forms of two and three bytes, a
    // surrogate, a value just above U+10FFFF, a three-byte sequence cut short, a stray
    // continuation byte, and a cut sequence after a valid letter.
    const char *bad[] = {
        "\xff",
        "\xc0\xaf",
        "\xe0\x80\xaf",
        "\xed\xa0\x80", // surrogate
        "\xf4\x90\x80\x80",
        "\xe0\xb8",
        "\x80",
        "a\xf0\x9f\x98",
    };
    for (const char *b : bad)
        EXPECT_THROW(decodeUtf8Strictly(b), std::runtime_error) << b;
    EXPECT_EQ(encodeUtf8(u"aก😀"), "a\xe0\xb8\x81\xf0\x9f\x98\x80");
}

TEST(OrderedJson, KeepsFileOrderAndSkipsNonTextValues)
{
    // The skipped values include a nested object and array, which the parser must get through
    // completely to find "b" after them. Each keeps its name and place with no value, so a caller
    // can tell it from a member holding text.
    const JsonMembers got = parseJsonObject(
        uR"( { "z":"1", "n": -12.5e+3, "a":"2", "o":{"x":[1,true,null,"s"]}, "b":false } )");
    const JsonMembers want{
        {u"z", u"1"}, {u"n", std::nullopt}, {u"a", u"2"}, {u"o", std::nullopt}, {u"b", std::nullopt}};
    EXPECT_EQ(got, want);
}

TEST(OrderedJson, RepeatedNameKeepsFirstPlaceAndLastValue)
{
    // "a" is met with 1, then again with 3 after "b": it stays ahead of "b" but carries 3.
    const JsonMembers want{{u"a", u"3"}, {u"b", u"2"}};
    EXPECT_EQ(parseJsonObject(uR"({"a":"1","b":"2","a":"3"})"), want);
}

TEST(OrderedJson, DecodesEscapes)
{
    const JsonMembers got = parseJsonObject(uR"({"k":"\"\\\/\b\f\n\r\t\u0e01\ud83d\ude00"})");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(*got[0].second, u(u"\"\\/\b\f\n\r\tก😀"));
}

TEST(OrderedJson, RejectsWhatIsNotOneObject)
{
    // Covers other top-level values, broken structure, numbers and words outside JSON's grammar,
    // bad escapes, a raw line break inside a string and text after the object. The byte order mark
    // matters because decodeUtf8Strictly keeps it as a character, so a file starting with one is
    // refused here.
    const char16_t *cases[] = {
        u"",
        u"[]",
        u"\"text\"",
        u"null",
        u"{",
        u"{\"a\":}",
        u"{\"a\":\"1\",}",
        u"{\"a\" \"1\"}",
        u"{a:\"1\"}",
        u"{\"a\":01}",
        u"{\"a\":1.}",
        u"{\"a\":tru}",
        u"{\"a\":\"\\x\"}",
        u"{\"a\":\"\\u12g4\"}",
        u"{\"a\":\"x\ny\"}",
        u"{} {}",
        u"\ufeff{}",
        u"{\"a\":[1,]}",
        u"{\"a\":\"unterminated}",
    };
    for (const char16_t *text : cases)
        EXPECT_THROW(parseJsonObject(text), std::runtime_error) << encodeUtf8(text);
}

TEST(OrderedJson, RejectsDeepNestingWithoutCrashing)
{
    // The brackets balance, so depth is the only ground for refusal. A parser that recursed 100000
    // levels with no limit could exhaust the stack before it reported anything.
    const Text deep = u"{\"a\":" + Text(100000, u'[') + Text(100000, u']') + u"}";
    EXPECT_THROW(parseJsonObject(deep), std::runtime_error);
}

TEST(OrderedJson, EncodesCompactlyAndRoundTrips)
{
    const std::vector<std::pair<Text, Text>> members{
        {u"hospname", u"โรงพยาบาล \"ทดสอบ\"\\"}, {u"ctl", u"\u0001\n\t"}, {u"lone", Text(1, char16_t(0xD800))}};
    const Text text = encodeJsonObject(members);
    EXPECT_EQ(text, u(u"{\"hospname\":\"โรงพยาบาล \\\"ทดสอบ\\\"\\\\\",\"ctl\":\"\\u0001\\n\\t\","
                      u"\"lone\":\"\\ud800\"}"));
    const JsonMembers back = parseJsonObject(text);
    // Stops the test on a different size, since the loop indexes both lists by the same number.
    ASSERT_EQ(back.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(back[i].first, members[i].first);
        EXPECT_EQ(back[i].second, members[i].second);
    }
}

// ---- folder names ---------------------------------------------------------------------------

TEST(FolderName, Cleans)
{
    const Text pair = u"😀"; // two UTF-16 units
    struct Case {
        Text name;
        std::optional<Text> cleaned;
    };
    // Nine reserved characters each turn into an underscore. The two trimming steps run once each:
    // "Company Ltd. . \t" loses its white space, then its last dot, and the space this uncovers
    // stays. A name with nothing left gives no value. For length, 254 units plus a pair make 256,
    // so the pair is dropped, while 253 plus a pair make exactly 255 and fit.
    const Case cases[] = {
        {u"Velmora", u"Velmora"},
        {u"a<b>c:d\"e/f\\g|h?i*j", u"a_b_c_d_e_f_g_h_i_j"},
        {u"Company Ltd. . \t", u"Company Ltd. "}, // white space first, then dots
        {u"name.. \u3000", u"name"},
        {u"  ", std::nullopt},
        {u"...", std::nullopt},
        {Text(), std::nullopt},
        {Text(300, u'x'), Text(255, u'x')},
        // 255 units end inside a pair: the pair goes whole.
        {Text(254, u'x') + pair + u"y", Text(254, u'x')},
        {Text(253, u'x') + pair + u"y", Text(253, u'x') + pair},
        {u"โรงพยาบาล", u"โรงพยาบาล"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cleanFolderName(c.name), c.cleaned) << encodeUtf8(c.name);
}

TEST(FolderName, FallsBackForMissingNames)
{
    // A company that is missing or cleans to nothing drops its folder level, but a product always
    // needs one and falls back to the program's file name. Only the last ending is cut, so a.b.bin
    // gives a.b, and the program's path is split at either kind of slash.
    const std::u16string_view exe = u"C:\\desk\\velmora-host.exe";
    EXPECT_EQ(productFolder(u"/b", u"Co", u"Prod", exe, u'/'), u(u"/b/Co/Prod"));
    EXPECT_EQ(productFolder(u"/b", std::nullopt, u"Prod", exe, u'/'), u(u"/b/Prod"));
    EXPECT_EQ(productFolder(u"/b", u"...", u"Prod", exe, u'/'), u(u"/b/Prod"));
    EXPECT_EQ(productFolder(u"C:", u"Co", u" ", exe, u'\\'), u(u"C:\\Co\\velmora-host"));
    EXPECT_EQ(productFolder(u"/b", std::nullopt, std::nullopt, u"/opt/a.b.bin", u'/'), u(u"/b/a.b"));
}

// ---- the settings file ----------------------------------------------------------------------

// Stands between the core and the platform's file access: counts replacements and can make the
// next one fail.
class WatchedFile : public FileAccess {
public:
    explicit WatchedFile(FileAccess &inner) : m_inner(inner) {}
    FileContent read() override { return m_inner.read(); }
    void replace(const Bytes &content) override
    {
        // The flag clears itself, so exactly one call fails. It throws before the count and before
        // the inner file is touched, which leaves the old content in place and the failed attempt
        // uncounted.
        if (failNextReplace) {
            failNextReplace = false;
            throw std::runtime_error("disk full");
        }
        ++replacements;
        m_inner.replace(content);
    }
    void remove() override { m_inner.remove(); }
    void makeFolders() override { m_inner.makeFolders(); }
    void removeStaleTemporaries() override { m_inner.removeStaleTemporaries(); }

    int replacements = 0;
    bool failNextReplace = false;

private:
    // Held by reference: the wrapped file access must outlive this object.
    FileAccess &m_inner;
};

class SettingsCore : public ::testing::Test {
protected:
    // The declaration order matters: file refers to the platform's file access and settings is
    // built on both, so the platform must be constructed first and destroyed last.
    CorePlatform platform;
    WatchedFile file{platform.file()};
    SettingsFile settings{file, platform.protector()};

    // Goes straight to the platform's file and protector, so the tests judge what is really stored
    // and not what SettingsFile reports.
    Text plainText() { return decodeUtf8Strictly(platform.protector().unprotect(platform.file().read().bytes)); }
    // Bypasses WatchedFile, so preparing a file never shows in the replacement count.
    void putPlainText(const Bytes &utf8) { platform.putBytes(platform.protector().protect(utf8)); }
    // A file that is there but cannot be read still counts as existing.
    bool exists() { return platform.file().read().status != FileContent::Status::Missing; }
};

TEST_F(SettingsCore, NoFileReadsAbsentAndTheFirstWriteCreatesFoldersAndOneMember)
{
    EXPECT_EQ(settings.read(u"host"), std::nullopt);
    EXPECT_FALSE(platform.folderExists()); // reading creates nothing

    settings.write({{u"host", u"10.0.0.5"}});
    EXPECT_EQ(plainText(), u(uR"({"host":"10.0.0.5"})"));
    EXPECT_EQ(platform.file().read().bytes.find("10.0.0.5"), Bytes::npos); // protected, not clear
    EXPECT_EQ(settings.read(u"host"), u(u"10.0.0.5"));
    EXPECT_EQ(platform.filesInFolder(), 1u); // no temporary file is left
}

TEST_F(SettingsCore, KeepsMemberOrderAndDropsNonTextMembersOnWrite)
{
    putPlainText(R"({"port":"03306","n":5,"host":"db","nested":{"a":"b"}})");
    EXPECT_EQ(settings.read(u"n"), std::nullopt);
    EXPECT_EQ(settings.read(u"port"), u(u"03306"));

    // The new userName goes to the end, then port changes in its first place. The number "n" and
    // the object "nested" have no text value to carry over, so the rewrite loses them.
    settings.write({{u"userName", u"admin"}});
    settings.write({{u"port", u"3306"}});
    EXPECT_EQ(plainText(), u(uR"({"port":"3306","host":"db","userName":"admin"})"));
}

TEST_F(SettingsCore, ThaiTextRoundTrips)
{
    const Text name = u"โรงพยาบาลส่งเสริมสุขภาพตำบล \"บ้านใหม่\" 😀";
    settings.write({{u"hospname", name}});
    // A second SettingsFile does the reading, so the name must come from the stored bytes and not
    // from anything the first one remembers.
    EXPECT_EQ(SettingsFile(platform.file(), platform.protector()).read(u"hospname"), name);
}

TEST_F(SettingsCore, RemovingAKeyThatIsNotStoredLeavesTheFileUntouched)
{
    settings.write({{u"host", std::nullopt}});
    EXPECT_FALSE(exists()); // nothing stored: no file is made

    settings.write({{u"host", u"db"}, {u"port", u"3306"}});
    const Bytes before = platform.file().read().bytes;
    const int replacements = file.replacements;
    settings.write({{u"password", std::nullopt}});
    EXPECT_EQ(platform.file().read().bytes, before);
    // Equal bytes alone would not rule out a rewrite with the same content; the unchanged count
    // does.
    EXPECT_EQ(file.replacements, replacements);

    settings.write({{u"host", std::nullopt}});
    EXPECT_EQ(plainText(), u(uR"({"port":"3306"})"));
}

// The seven keys of the settings screen land in one replacement, in the order given; a
// replacement that fails leaves every old value.
TEST_F(SettingsCore, AMultiKeyWriteLandsWholeOrNotAtAll)
{
    settings.write({{u"host", u"old-host"}, {u"userName", u"old-user"}, {u"password", u"old-pw"}});
    const std::vector<Change> save{{u"hospcode", u"10001"},  {u"hospname", u"รพ.ทดสอบ"}, {u"host", u"new-host"},
                                   {u"port", u"3307"},       {u"userName", u"new-user"}, {u"password", u"new-pw"},
                                   {u"databaseName", u"hos"}};
    file.failNextReplace = true;
    const int replacements = file.replacements;
    // WatchedFile throws a plain runtime_error, which callers of write must receive as a
    // StoreError.
    EXPECT_THROW(settings.write(save), StoreError);
    EXPECT_EQ(settings.read(u"userName"), u(u"old-user"));
    EXPECT_EQ(settings.read(u"password"), u(u"old-pw"));

    settings.write(save);
    // One replacement for seven changes; the failed attempt was never counted.
    EXPECT_EQ(file.replacements, replacements + 1);
    // host, userName and password were stored already and keep their places with new values. The
    // other four follow in the order of the change list.
    EXPECT_EQ(plainText(), u(uR"({"host":"new-host","userName":"new-user","password":"new-pw",)"
                             uR"("hospcode":"10001","hospname":"รพ.ทดสอบ","port":"3307","databaseName":"hos"})"));
}

// A file that cannot be opened is deleted at the first access, which fails; the store is then
// empty, so the desk asks for the settings again.
TEST_F(SettingsCore, DamagedFileIsRemovedAndTheAccessFails)
{
    for (const DamagedCase &c : platform.damagedCases()) {
        for (const bool viaWrite : {false, true}) {
            SCOPED_TRACE(c.what + (viaWrite ? " (write)" : " (read)"));
            // Put back for every round, because the access before it has deleted the file.
            platform.putBytes(c.bytes);
            try {
                if (viaWrite)
                    settings.write({{u"port", u"3306"}});
                else
                    settings.read(u"host");
                ADD_FAILURE() << "the access succeeded";
            } catch (const StoreError &e) {
                EXPECT_EQ(e.kind(), StoreError::Kind::Removed);
            }
            EXPECT_FALSE(exists());
            // Only the first access reports the damage; the next one finds no file and reads as an
            // empty store.
            EXPECT_EQ(settings.read(u"host"), std::nullopt);
        }
    }
}

// A protector that cannot open the file for another reason (its key is not at hand) fails the
// operation and the file stays, byte for byte.
TEST_F(SettingsCore, AProtectorWithoutItsKeyNeverCostsTheFile)
{
    settings.write({{u"host", u"db"}});
    const Bytes before = platform.file().read().bytes;
    // Throws a plain runtime_error for every call, so the store has to tell this failure apart
    // from damaged content, which would cost the file. The overrides may be private because they
    // are called through DataProtector.
    class KeyNotAtHand : public DataProtector {
        Bytes protect(const Bytes &) override { throw std::runtime_error("key store locked"); }
        Bytes unprotect(const Bytes &) override { throw std::runtime_error("key store locked"); }
    } locked;
    SettingsFile withoutKey(file, locked);
    EXPECT_THROW(withoutKey.read(u"host"), std::runtime_error);
    // A write has to open the old members to keep them, so it must fail here before anything is
    // replaced.
    EXPECT_THROW(withoutKey.write({{u"host", u"other"}}), std::runtime_error);
    EXPECT_EQ(platform.file().read().bytes, before);
}

TEST_F(SettingsCore, UnreadableFileReadsEmptyButIsNeverOverwritten)
{
    platform.makeUnreadable();
    EXPECT_EQ(settings.read(u"host"), std::nullopt);
    try {
        settings.write({{u"host", u"db"}});
        ADD_FAILURE() << "the write succeeded";
    } catch (const StoreError &e) {
        // Reading may treat the file as empty, but a write on that basis would wipe members that
        // are still in it, hence a kind of its own.
        EXPECT_EQ(e.kind(), StoreError::Kind::Unreadable);
    }
    EXPECT_EQ(file.replacements, 0);
}

} // namespace
