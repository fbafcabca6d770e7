// Win32Window in process, under Wine: geometry at each DPI, hidden after open, the theme from a
// private HKEY_CURRENT_USER, the messages it handles, and the class's lifetime.

#include "win32_window.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using velmora::host::Win32Window;
using velmora::host::windowPlatformCalls;
using velmora::testing::PrivateCurrentUser;

// Opens real windows through Win32Window and checks what Windows itself reports about them. The
// fixture replaces the platform calls with two fakes: one answers with fakeDpi, the other records
// into attributeCalls. These globals are shared by the tests and reset before each one. A case
// sets the DPI or the private registry value before Open, because opening uses both. TestWindow
// observes the hooks, and ContentWindow supplies a child window to attach. Window objects are
// local to the tests, so the class checks can rely on none being left over.
constexpr const wchar_t *personalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

struct AttributeCall {
    HWND window;
    DWORD attribute;
    BOOL value;
    DWORD size;
};
std::vector<AttributeCall> attributeCalls;
unsigned fakeDpi = 96;
HMONITOR dpiAskedFor = nullptr;

HRESULT WINAPI recordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    // The value is read only when the size is that of a BOOL. Another size is recorded as -1,
    // which is neither TRUE nor FALSE, so a comparison fails instead of reading past the caller's
    // buffer.
    attributeCalls.push_back({window, attribute, size == sizeof(BOOL) ? *static_cast<const BOOL *>(value) : -1, size});
    return S_OK;
}

unsigned monitorDpi(HMONITOR monitor)
{
    dpiAskedFor = monitor;
    return fakeDpi;
}

// Counts the hooks and can refuse AfterOpen.
class TestWindow : public Win32Window {
public:
    bool afterOpenResult = true;
    int afterOpenCalls = 0;
    int beforeCloseCalls = 0;

protected:
    bool AfterOpen() override
    {
        ++afterOpenCalls;
        // The base hook runs first, so its work is done even when the test refuses;
        // afterOpenResult can only turn a success into a failure.
        return Win32Window::AfterOpen() && afterOpenResult;
    }
    void BeforeClose() override
    {
        ++beforeCloseCalls;
        Win32Window::BeforeClose();
    }
};

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // windowPlatformCalls() gives access to one shared table, so its content is kept here and
        // put back in TearDown; otherwise later code in the process would keep calling the fakes.
        m_saved = windowPlatformCalls();
        windowPlatformCalls() = {&recordAttribute, &monitorDpi};
        attributeCalls.clear();
        fakeDpi = 96;
        dpiAskedFor = nullptr;
    }
    void TearDown() override
    {
        windowPlatformCalls() = m_saved;
        // Nothing of a test may stay behind for the next one.
        MSG quit;
        // WM_QUIT belongs to the thread, not to a window, so it outlives the window that caused
        // it. Left in the queue, it would look like a quit posted by the next test.
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }

    // The origin and size are given for 96 DPI; the expected rectangles below are worked out from
    // these numbers.
    static bool Open(Win32Window &window) { return window.Open(L"velmora", {10, 10}, {1280, 720}); }

    static bool ClassExists()
    {
        // GetClassInfoExW needs the structure's size filled in, and it looks the class up under
        // this program's module handle.
        WNDCLASSEXW info{sizeof(info)};
        return GetClassInfoExW(GetModuleHandleW(nullptr), Win32Window::ClassName(), &info) != 0;
    }

private:
    velmora::host::WindowPlatformCalls m_saved{};
};

TEST_F(Win32WindowTest, OpensHiddenAtTheOriginAndSizeScaledByTheMonitorDpi)
{
    // Origin and size are each multiplied by dpi / 96. At 120 the factor is 1.25: 10 becomes 12.5
    // and is cut to 12, while 1280 x 720 becomes 1600 x 900, so the right edge is 12 + 1600 =
    // 1612.
    const struct {
        unsigned dpi;
        RECT expected; // left, top, right, bottom
    } cases[] = {
        {96, {10, 10, 10 + 1280, 10 + 720}},
        {120, {12, 12, 12 + 1600, 12 + 900}}, // 12.5 truncated
        {144, {15, 15, 15 + 1920, 15 + 1080}},
    };
    for (const auto &c : cases) {
        fakeDpi = c.dpi;
        // A new object for each DPI keeps afterOpenCalls at 1 and closes the previous window
        // before the next one opens.
        TestWindow window;
        ASSERT_TRUE(Open(window)) << c.dpi;
        HWND handle = window.WindowHandle();
        ASSERT_NE(handle, nullptr);
        RECT rect{};
        GetWindowRect(handle, &rect);
        EXPECT_EQ(rect.left, c.expected.left) << c.dpi;
        EXPECT_EQ(rect.top, c.expected.top) << c.dpi;
        EXPECT_EQ(rect.right, c.expected.right) << c.dpi;
        EXPECT_EQ(rect.bottom, c.expected.bottom) << c.dpi;
        // The monitor must be found from the origin as passed to Open, before scaling, since the
        // scale is not known until the monitor's DPI is.
        EXPECT_EQ(dpiAskedFor, MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST));
        EXPECT_FALSE(IsWindowVisible(handle));
        EXPECT_EQ(window.afterOpenCalls, 1);
        EXPECT_EQ(GetWindowLongPtrW(handle, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&window));
        // WS_OVERLAPPEDWINDOW is a group of bits. Comparing the masked style with the whole group
        // requires all of them, while other style bits are ignored.
        EXPECT_EQ(GetWindowLongW(handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
        wchar_t title[32] = {};
        GetWindowTextW(handle, title, 32);
        EXPECT_STREQ(title, L"velmora");
        wchar_t className[64] = {};
        GetClassNameW(handle, className, 64);
        EXPECT_STREQ(className, Win32Window::ClassName());
    }
}

TEST_F(Win32WindowTest, ShowNormallyShowsTheWindowRestored)
{
    TestWindow window;
    ASSERT_TRUE(Open(window));
    window.ShowNormally();
    EXPECT_TRUE(IsWindowVisible(window.WindowHandle()));
    // A minimised or maximised window also counts as visible, so both states are ruled out
    // separately.
    EXPECT_FALSE(IsIconic(window.WindowHandle()));
    EXPECT_FALSE(IsZoomed(window.WindowHandle()));
}

TEST_F(Win32WindowTest, TitleBarFollowsTheAppsThemeSettingWhenItIsANumber)
{
    enum class Value { missing, dword, text, qword };
    const struct {
        const char *name;
        Value kind;
        DWORD number;
        bool expectCall;
        // The setting says light and the attribute says dark, so the sense is reversed: 0 gives
        // TRUE, while 1 and 7 both give FALSE.
        BOOL dark;
    } cases[] = {
        {"dark (0)", Value::dword, 0, true, TRUE},
        {"light (1)", Value::dword, 1, true, FALSE},
        {"any other number", Value::dword, 7, true, FALSE},
        {"missing", Value::missing, 0, false, FALSE},
        {"text", Value::text, 0, false, FALSE},
        {"64-bit number", Value::qword, 0, false, FALSE},
    };
    for (const auto &c : cases) {
        // Made anew for each case and before Open. The missing case follows three that write the
        // value, so it depends on none of them remaining.
        PrivateCurrentUser user;
        // REG_QWORD data takes eight bytes and c.number has four, so the number is widened into
        // its own variable first.
        const ULONGLONG qword = c.number;
        switch (c.kind) {
        case Value::missing:
            break;
        case Value::dword:
            RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &c.number,
                            sizeof(c.number));
            break;
        case Value::text:
            // The size covers the digit and its terminator. The text reads as 0, which as a number
            // would mean dark, so this case shows that the registry type matters.
            RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_SZ, L"0", 2 * sizeof(wchar_t));
            break;
        case Value::qword:
            RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_QWORD, &qword, sizeof(qword));
            break;
        }
        // Drops the calls of the previous case, so that the count below is for this window alone.
        attributeCalls.clear();
        TestWindow window;
        ASSERT_TRUE(Open(window)) << c.name;
        if (!c.expectCall) {
            EXPECT_TRUE(attributeCalls.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(attributeCalls.size(), 1u) << c.name;
        EXPECT_EQ(attributeCalls[0].window, window.WindowHandle()) << c.name;
        EXPECT_EQ(attributeCalls[0].attribute, 20u) << c.name;
        EXPECT_EQ(attributeCalls[0].size, 4u) << c.name;
        EXPECT_EQ(attributeCalls[0].value, c.dark) << c.name;
    }
}

TEST_F(Win32WindowTest, ColorizationChangeAppliesTheThemeAgain)
{
    PrivateCurrentUser user;
    DWORD light = 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
    TestWindow window;
    ASSERT_TRUE(Open(window));
    // The setting changes only after Open, so a TRUE in the second call can come only from reading
    // the registry again.
    light = 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
    // SendMessageW to a window of the same thread runs its procedure before returning, so the new
    // call is already recorded at the next line.
    EXPECT_EQ(SendMessageW(window.WindowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
    // One call comes from Open and one from the message.
    ASSERT_EQ(attributeCalls.size(), 2u);
    EXPECT_EQ(attributeCalls[0].value, FALSE);
    EXPECT_EQ(attributeCalls[1].value, TRUE);
}

TEST_F(Win32WindowTest, DpiChangeMovesTheWindowToTheSuggestedRectangle)
{
    TestWindow window;
    ASSERT_TRUE(Open(window));
    // The size is deliberately not 1600 x 900, which 1280 x 720 would give at 120 DPI, so a window
    // that scaled itself instead of taking this rectangle fails.
    RECT suggested{100, 120, 100 + 1500, 120 + 860};
    EXPECT_EQ(
        SendMessageW(window.WindowHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested)),
        0);
    RECT rect{};
    GetWindowRect(window.WindowHandle(), &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 120);
    EXPECT_EQ(rect.right - rect.left, 1500);
    EXPECT_EQ(rect.bottom - rect.top, 860);
    EXPECT_FALSE(IsWindowVisible(window.WindowHandle()));
}

// A child window made elsewhere, as an engine makes its view: parked under a hidden window of
// its own until the host takes it.
class ContentWindow {
public:
    // The parking window must exist first because a WS_CHILD window needs a parent. Members are
    // initialised in the order they are declared, so m_parking has to stay above m_child.
    ContentWindow()
        : m_parking(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr))
        , m_child(CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_parking, nullptr, nullptr,
                                  nullptr))
    {
    }
    ~ContentWindow()
    {
        // The child is destroyed by itself because, once attached, it is no longer under the
        // parking window. Tests declare the content after the host window, so it goes while the
        // host still exists.
        DestroyWindow(m_child);
        DestroyWindow(m_parking);
    }
    operator HWND() const { return m_child; }

private:
    HWND m_parking;
    HWND m_child;
};

// Where `child` lies in its parent's client coordinates.
RECT ChildRectangle(HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    // A null source window means screen coordinates. The RECT is passed as two points, its top
    // left and bottom right corners, hence the count of 2.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

bool SameRectangle(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(Win32WindowTest, ContentFillsTheClientAreaAndFollowsResizes)
{
    TestWindow window;
    ASSERT_TRUE(Open(window));
    ContentWindow content;
    window.AttachContent(content);
    EXPECT_EQ(window.ContentHandle(), content);
    EXPECT_EQ(GetParent(content), window.WindowHandle());
    EXPECT_TRUE(SameRectangle(ChildRectangle(content), window.ClientRectangle()));

    // The size change is delivered before SetWindowPos returns, so the content can be checked at
    // once without running a message loop.
    SetWindowPos(window.WindowHandle(), nullptr, 0, 0, 900, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT client = window.ClientRectangle();
    // 900 is the outer width. The client area must be narrower, which shows that the content is
    // compared with the area inside the frame.
    EXPECT_LT(client.right, 900);
    EXPECT_TRUE(SameRectangle(ChildRectangle(content), client));
}

TEST_F(Win32WindowTest, ActivationPutsTheFocusIntoTheContent)
{
    TestWindow window;
    ASSERT_TRUE(Open(window));
    window.ShowNormally();
    ContentWindow content;
    window.AttachContent(content);
    // Attaching alone already moves the focus.
    EXPECT_EQ(GetFocus(), content);
    // Takes the focus away again, so that the last check cannot pass on what AttachContent did.
    SetFocus(window.WindowHandle());
    ASSERT_NE(GetFocus(), content);
    EXPECT_EQ(SendMessageW(window.WindowHandle(), WM_ACTIVATE, WA_ACTIVE, 0), 0);
    EXPECT_EQ(GetFocus(), content);
}

TEST_F(Win32WindowTest, DestroyingTheWindowRunsBeforeCloseAndQuitsOnlyWhenAsked)
{
    for (const bool quit : {true, false}) {
        TestWindow window;
        ASSERT_TRUE(Open(window));
        window.SetQuitWhenClosed(quit);
        // Only the increase is compared, so hook calls made during Open do not affect the result.
        const int beforeCloseAtOpen = window.beforeCloseCalls;
        // As when the operator closes it: the native window goes first, the object stays.
        DestroyWindow(window.WindowHandle());
        EXPECT_EQ(window.WindowHandle(), nullptr) << quit;
        EXPECT_EQ(window.beforeCloseCalls, beforeCloseAtOpen + 1) << quit;
        MSG message;
        // Removing the message matters as well as finding it: the second round expects no quit and
        // would otherwise find the first round's.
        const bool quitPosted = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
        EXPECT_EQ(quitPosted, quit);
        if (quitPosted) {
            EXPECT_EQ(message.wParam, 0u);
        }
        // A window object is still alive: the class stays for it.
        EXPECT_TRUE(ClassExists()) << quit;
    }
    // The loop's last object is gone here, so Windows and the class's own flag must both report
    // the class as unregistered.
    EXPECT_FALSE(ClassExists());
    EXPECT_FALSE(Win32Window::ClassRegistered());
}

TEST_F(Win32WindowTest, TheClassStaysRegisteredWhileAnyWindowObjectLives)
{
    auto first = std::make_unique<TestWindow>();
    auto second = std::make_unique<TestWindow>();
    // Neither window is open yet: the count follows the objects, not their native windows.
    EXPECT_EQ(Win32Window::LiveWindowCount(), 2);
    ASSERT_TRUE(Open(*first));
    ASSERT_TRUE(Open(*second));
    // Kept aside because the second Open gives the object another handle, and the old one is still
    // needed to ask whether its window is gone.
    HWND secondHandle = second->WindowHandle();
    first.reset();
    EXPECT_EQ(Win32Window::LiveWindowCount(), 1);
    EXPECT_TRUE(ClassExists());
    EXPECT_TRUE(IsWindow(secondHandle));
    // Reopening after the other object went still works.
    ASSERT_TRUE(Open(*second));
    EXPECT_FALSE(IsWindow(secondHandle)) << "the earlier window is destroyed by the new Open";
    second.reset();
    EXPECT_EQ(Win32Window::LiveWindowCount(), 0);
    EXPECT_FALSE(ClassExists());
}

TEST_F(Win32WindowTest, AFailedAfterOpenFailsOpenAndLeavesTheHiddenWindowUntilClose)
{
    TestWindow window;
    // Must be set before Open, which calls the hook.
    window.afterOpenResult = false;
    EXPECT_FALSE(Open(window));
    // Open reports failure but the native window remains, so the caller still has to close it. The
    // copied handle allows a check after Close has cleared the object's own.
    HWND handle = window.WindowHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_FALSE(IsWindowVisible(handle));
    window.Close();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.WindowHandle(), nullptr);
}

} // namespace
