// What only the Windows form does, under Wine: names from the version record, the roaming
// folder, the 260-character folder rule, the data-protection calls and a file another process
// holds. Wine's data protection is not bound to the user; that is checked on Windows by hand.

#include "core_platform.h"
#include "windows_store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

using namespace velmora::store;
using namespace velmora::store::windows;

namespace {

std::wstring besideThisProgram(const std::wstring &name)
{
    const std::wstring exe = runningExecutablePath();
    return exe.substr(0, exe.find_last_of(L'\\') + 1) + name;
}

Bytes contentOf(const std::wstring &path)
{
    return WinFileAccess(path).read().bytes;
}

TEST(WindowsVersionRecord, TakesEachEntryFrom04e4Then04b0)
{
    struct Case {
        const wchar_t *library;
        std::optional<Text> company;
        std::optional<Text> product;
    };
    const Case cases[] = {
        {L"velmora_record_e4.dll", u"Company E4", u"Product E4"},
        {L"velmora_record_b0.dll", u"Company B0", u"Product B0"},
        {L"velmora_record_both.dll", u"Company E4", u"Product B0"},
        {L"velmora_record_none.dll", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(encodeUtf8(toText(c.library)));
        const std::wstring path = besideThisProgram(c.library);
        ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
        const VersionNames names = versionNamesOf(path);
        EXPECT_EQ(names.companyName, c.company);
        EXPECT_EQ(names.productName, c.product);
    }
}

// This test program has no version record: the product folder is its name without ".exe" and
// the company level is left out.
TEST(WindowsLocation, TheFileLivesInTheRoamingFolder)
{
    const std::wstring roaming = roamingAppDataFolder();
    EXPECT_NE(GetFileAttributesW(roaming.c_str()), INVALID_FILE_ATTRIBUTES);
    const std::wstring tail = L"\\AppData\\Roaming";
    ASSERT_GE(roaming.size(), tail.size());
    EXPECT_EQ(CompareStringOrdinal(roaming.c_str() + roaming.size() - tail.size(), -1, tail.c_str(), -1, TRUE),
              CSTR_EQUAL)
        << encodeUtf8(toText(roaming));
    EXPECT_EQ(settingsFilePath(), roaming + L"\\windows_store_test\\secure_storage.dat");
}

// A folder path of exactly `length` characters below `base`, in segments no file system refuses.
std::wstring folderOfLength(const std::wstring &base, size_t length)
{
    std::wstring path = base;
    while (path.size() < length) {
        const size_t left = length - path.size() - 1; // one for the separator
        const size_t segment = left > 120 ? 100 : left;
        path += L"\\" + std::wstring(segment, L'd');
    }
    return path;
}

TEST(WindowsLocation, FoldersAreMadeOnlyUpTo260Characters)
{
    const std::wstring root = CorePlatform::makeRoot();
    for (const size_t length : {259u, 260u, 261u}) {
        SCOPED_TRACE(length);
        const std::wstring base = root + L"\\" + std::to_wstring(length);
        const std::wstring folder = folderOfLength(base, length);
        ASSERT_EQ(folder.size(), length);
        if (length <= folderPathLimit) {
            makeFolderWithinLimit(folder);
            EXPECT_NE(GetFileAttributesW(extendedPath(folder).c_str()), INVALID_FILE_ATTRIBUTES);
        } else {
            EXPECT_THROW(makeFolderWithinLimit(folder), std::runtime_error);
            EXPECT_EQ(GetFileAttributesW(base.c_str()), INVALID_FILE_ATTRIBUTES); // no parent made
        }
    }
    CorePlatform::removeTree(root);
}

TEST(WindowsDataProtection, RoundTripsThaiTextAndDetectsDamage)
{
    DpapiProtector protector;
    const Bytes plain = encodeUtf8(u"{\"hospname\":\"โรงพยาบาลส่งเสริมสุขภาพตำบล\"}");
    const Bytes sealed = protector.protect(plain);
    EXPECT_EQ(sealed.find(plain), Bytes::npos);
    EXPECT_EQ(protector.unprotect(sealed), plain);

    Bytes damaged = sealed;
    damaged[damaged.size() - 5] = char(damaged[damaged.size() - 5] ^ 1);
    EXPECT_THROW(protector.unprotect(damaged), DataDamaged);
    EXPECT_THROW(protector.unprotect(sealed.substr(0, sealed.size() - 1)), DataDamaged);
    EXPECT_THROW(protector.unprotect(""), DataDamaged);
}

// Another process (a scanner, a backup) holding the file delays the save, within a bound.
TEST(WindowsFile, ReplacesAFileHeldForAMomentAndGivesUpOnOneHeldForLonger)
{
    CorePlatform platform;
    platform.putBytes("old");
    const RetryPolicy retry{10, std::chrono::milliseconds(50)};
    const auto hold = [&] {
        return CreateFileW(platform.path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    };

    HANDLE held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        Sleep(200);
        CloseHandle(held);
    });
    WinFileAccess(platform.path(), retry).replace("new");
    release.join();
    EXPECT_EQ(contentOf(platform.path()), "new");

    held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(WinFileAccess(platform.path(), retry).replace("newer"), std::runtime_error);
    CloseHandle(held);
    EXPECT_EQ(contentOf(platform.path()), "new");
    EXPECT_EQ(platform.filesInFolder(), 1u); // the temporary file went with the failure
}

TEST(WindowsFile, StaleTemporaryFilesGoButNotOneAWriterHolds)
{
    CorePlatform platform;
    platform.putBytes("x");
    const std::wstring folder = platform.root() + L"\\Co\\Product\\";
    for (const wchar_t *name : {L".store.dat.Ab12Cd", L".store.dat.Ef34Gh"})
        CloseHandle(CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    HANDLE writer = CreateFileW((folder + L".store.dat.Ef34Gh").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    platform.file().removeStaleTemporaries();
    EXPECT_EQ(GetFileAttributesW((folder + L".store.dat.Ab12Cd").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW((folder + L".store.dat.Ef34Gh").c_str()), INVALID_FILE_ATTRIBUTES);
    CloseHandle(writer);
}

// The whole store in its real place: the roaming folder named for this program.
TEST(WindowsSettingsEndToEnd, FromNoFileToADamagedOne)
{
    const std::wstring path = settingsFilePath();
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    CorePlatform::removeTree(folder);
    WindowsSettings settings(path);

    EXPECT_EQ(settings.read(u"host"), std::nullopt);
    settings.write({{u"hospname", u"โรงพยาบาลทดสอบ"}});
    EXPECT_EQ(WindowsSettings(path).read(u"hospname"), Text(u"โรงพยาบาลทดสอบ"));
    EXPECT_EQ(decodeUtf8Strictly(DpapiProtector().unprotect(contentOf(path))),
              Text(u"{\"hospname\":\"โรงพยาบาลทดสอบ\"}"));

    const Bytes before = contentOf(path);
    settings.write({{u"password", std::nullopt}});
    EXPECT_EQ(contentOf(path), before);

    // A member with a number is skipped, and gone after the next write.
    WinFileAccess(path).replace(DpapiProtector().protect(R"({"port":3306,"host":"db"})"));
    EXPECT_EQ(settings.read(u"port"), std::nullopt);
    settings.write({{u"userName", u"desk"}});
    EXPECT_EQ(decodeUtf8Strictly(DpapiProtector().unprotect(contentOf(path))),
              Text(u"{\"host\":\"db\",\"userName\":\"desk\"}"));

    WinFileAccess(path).replace("damaged");
    try {
        settings.read(u"host");
        ADD_FAILURE() << "read a damaged file";
    } catch (const StoreError &e) {
        EXPECT_EQ(e.kind(), StoreError::Kind::Removed);
    }
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(settings.read(u"host"), std::nullopt);
    CorePlatform::removeTree(folder);
}

} // namespace
