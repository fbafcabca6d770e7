// velmora.exe's resources read from outside, as Windows and the settings store read them:
// icon group 101, the version record, the manifest.

#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

namespace {

#pragma pack(push, 2)
// One image's entry in an icon group as stored in an executable. It takes 14 bytes: four single
// bytes, two words, a double word and a word. Without the packing of 2 it would be padded to 16,
// and every entry after the first would be read from the wrong place. The last field is the id of
// an RT_ICON resource.
struct IconGroupEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
// The fixed 6 bytes before the entries. The array is declared with one element, but `count` of
// them follow in the resource: the second starts at byte 20, and ten end at 146.
struct IconGroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
    IconGroupEntry entries[1];
};
#pragma pack(pop)

// The program is expected in the same folder as this test.
std::wstring Executable()
{
    return velmora::testing::ProgramFolder() + L"\\velmora.exe";
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded as data: none of velmora.exe's code runs and its imports are not resolved, but
        // the resource functions accept the handle.
        m_module = LoadLibraryExW(Executable().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m_module, nullptr);
    }
    void TearDown() override { FreeLibrary(m_module); }

    // Returns a copy of the resource's bytes, zeros included, since the length comes from
    // SizeofResource. The copy stays valid after the module is freed. A missing resource gives an
    // empty string, which the callers' checks then reject.
    std::string Resource(LPCWSTR name, LPCWSTR type) const
    {
        HRSRC found = FindResourceW(m_module, name, type);
        if (!found) {
            return {};
        }
        const auto *data = static_cast<const char *>(LockResource(LoadResource(m_module, found)));
        return std::string(data, SizeofResource(m_module, found));
    }

    HMODULE m_module = nullptr;
};

// Walks the group directory, loads the image each entry names and collects width, height and
// colour depth. Comparing sets makes the order of the entries irrelevant; with the count fixed at
// ten, a duplicate would leave the set one short.
TEST_F(ResourcesTest, IconGroup101HoldsTheTenImages)
{
    const std::string group = Resource(MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    // Checked before the cast, so that the header fields are read from bytes that exist.
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    const auto *header = reinterpret_cast<const IconGroupHeader *>(group.data());
    EXPECT_EQ(header->type, 1);
    ASSERT_EQ(header->count, 10);
    std::set<std::tuple<int, int, int>> images;
    for (int i = 0; i < header->count; ++i) {
        const IconGroupEntry &entry = header->entries[i];
        // The directory stores each side in one byte, which cannot hold 256; by convention 0
        // stands for it.
        const int width = entry.width == 0 ? 256 : entry.width;
        const int height = entry.height == 0 ? 256 : entry.height;
        images.emplace(width, height, entry.bitCount);
        // Each image is one Windows can make an icon of, at its own size.
        std::string image = Resource(MAKEINTRESOURCEW(entry.id), RT_ICON);
        // The size in the directory must agree with the resource itself, since the directory is
        // what a reader goes by.
        ASSERT_EQ(image.size(), entry.bytesInResource) << width << "/" << entry.bitCount;
        HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(image.data()), static_cast<DWORD>(image.size()),
                                              TRUE, 0x00030000, width, height, LR_DEFAULTCOLOR);
        EXPECT_NE(icon, nullptr) << width << "/" << entry.bitCount;
        DestroyIcon(icon);
    }
    // Three sizes at three depths and the single 256-pixel image make the ten.
    const std::set<std::tuple<int, int, int>> expected = {{256, 256, 32}, {48, 48, 4}, {48, 48, 8},  {48, 48, 32},
                                                          {32, 32, 4},    {32, 32, 8}, {32, 32, 32}, {16, 16, 4},
                                                          {16, 16, 8},    {16, 16, 32}};
    EXPECT_EQ(images, expected);
    // The window class finds it the way Windows does.
    EXPECT_NE(LoadIconW(m_module, MAKEINTRESOURCEW(101)), nullptr);
}

// Reads the version block in three layers: the fixed numbers, the language and code page pair,
// then the strings filed under that pair. The pointers VerQueryValueW returns point into `block`,
// which therefore has to live until the last comparison.
TEST(VersionRecord, FixedPartTranslationAndStringTable)
{
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(Executable().c_str(), &unused);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(Executable().c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(1, 0));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(1, 0));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileFlags, 0u);

    WORD *translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &length));
    // Four bytes are two words, so exactly one language and code page pair is declared.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04e4);

    const struct {
        const wchar_t *name;
        const wchar_t *value;
    } entries[] = {
        {L"CompanyName", VELMORA_TEST_COMPANY_NAME},
        {L"FileDescription", L"velmora"},
        {L"InternalName", L"velmora"},
        {L"ProductName", L"velmora"},
        {L"OriginalFilename", L"velmora.exe"},
        {L"FileVersion", L"1.0.0+1"},
        {L"ProductVersion", L"1.0.0+1"},
        {L"LegalCopyright", VELMORA_TEST_LEGAL_COPYRIGHT},
    };
    for (const auto &entry : entries) {
        wchar_t *value = nullptr;
        // The table's name is the pair checked above written as eight hex digits: 0x0409 and
        // 0x04e4 become 040904e4. If the pair changes, this path must change with it.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + entry.name;
        ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void **>(&value), &length))
            << velmora::testing::Utf8(entry.name);
        EXPECT_STREQ(value, entry.value) << velmora::testing::Utf8(entry.name);
    }
    // These two expected values are macros set outside this source. If they were blank and the
    // resource too, the comparison above would still pass.
    EXPECT_STRNE(VELMORA_TEST_COMPANY_NAME, L"");
    EXPECT_STRNE(VELMORA_TEST_LEGAL_COPYRIGHT, L"");
}

// Looks for exact pieces of text and does not parse the XML, so another quote style or spacing in
// the manifest would fail here even with the same meaning. Resource 1 is the manifest Windows
// applies when it starts an executable.
TEST_F(ResourcesTest, ManifestAsksForNoElevationPerMonitorDpiAndWindows10)
{
    const std::string manifest = Resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    for (const char *part : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2</dpiAwareness>",
                             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
}

} // namespace
