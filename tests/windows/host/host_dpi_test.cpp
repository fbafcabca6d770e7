// velmora.exe at the DPI a user chose (Wine takes it from HKCU\Control Panel\Desktop\LogPixels
// when a process starts): the window opens at (10, 10) 1280 x 720 logical units scaled by it.
// The setting is the prefix's, so this test runs alone.

#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velmora::testing::FindLine;

constexpr const wchar_t *desktopKey = L"Control Panel\\Desktop";

// Sets LogPixels for the life of the object and puts the earlier value back.
class LogPixels {
public:
    explicit LogPixels(DWORD dpi)
    {
        DWORD size = sizeof(m_saved);
        m_had = RegGetValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &m_saved, &size)
                == ERROR_SUCCESS;
        RegSetKeyValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
    }
    ~LogPixels()
    {
        if (m_had) {
            RegSetKeyValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels", REG_DWORD, &m_saved, sizeof(m_saved));
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, desktopKey, L"LogPixels");
        }
    }

private:
    DWORD m_saved = 96;
    bool m_had = false;
};

TEST(HostDpi, TheWindowIsScaledByTheMonitorDpi)
{
    const struct {
        DWORD dpi;
        const char *window;
    } cases[] = {
        {96, "window=10,10,1280x720"},
        {120, "window=12,12,1600x900"},
        {144, "window=15,15,1920x1080"},
    };
    for (const auto &c : cases) {
        LogPixels setting(c.dpi);
        velmora::testing::HostInstallation installation;
        velmora::testing::HostProcess process(installation, L"", {});
        ASSERT_TRUE(velmora::testing::WaitUntil([&] { return FindLine(installation.LogLines(), "callback ran") >= 0; }))
            << c.dpi;
        const auto lines = installation.LogLines();
        EXPECT_GE(FindLine(lines, "monitor_dpi " + std::to_string(c.dpi)), 0) << c.dpi;
        const std::string &frame = lines[static_cast<size_t>(FindLine(lines, "frame "))];
        EXPECT_NE(frame.find(c.window), std::string::npos) << frame;
        PostMessageW(process.Window(), WM_CLOSE, 0, 0);
        EXPECT_EQ(process.WaitForExit(), 0) << c.dpi;
    }
}

} // namespace
