// EngineWindow in process over the engine double, under Wine: what it asks of the engine and
// in which order, shown on the first frame only, messages to the engine first, close order.

#include "engine_window.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using velmora::host::EngineProject;
using velmora::host::EngineWindow;
using velmora::testing::FindLine;
using velmora::testing::LogLines;
using velmora::testing::PumpFor;
using velmora::testing::PumpUntil;
using velmora::testing::TemporaryFolder;

// A data folder with (or without) the application library, and the double's settings.
class EngineWindowTest : public ::testing::Test {
protected:
    // Prepares a data folder that holds an empty app.so: the tests need the file to exist, not to
    // have contents. The folder is created first because the write needs it. The engine double is
    // steered by environment variables of this process, so each one is set here and no test
    // inherits a value from the one before.
    void SetUp() override
    {
        CreateDirectoryW(m_folder.file(L"data").c_str(), nullptr);
        velmora::testing::WriteFileText(m_folder.file(L"data\\app.so"), "");
        SetEnvironmentVariableW(L"VELMORA_ENGINE_DOUBLE_LOG", log().c_str());
        SetEnvironmentVariableW(L"VELMORA_ENGINE_DOUBLE_FIRST_FRAME", L"0");
        // A null value removes the variable, so handled messages are configured only by a test
        // that asks for them.
        SetEnvironmentVariableW(L"VELMORA_ENGINE_DOUBLE_HANDLES", nullptr);
    }
    // FIRST_FRAME and HANDLES may stay as a test left them, because SetUp sets both again before
    // the next test.
    void TearDown() override
    {
        SetEnvironmentVariableW(L"VELMORA_ENGINE_DOUBLE_LOG", nullptr);
        // A WM_QUIT still queued belongs to the thread, not to the window, and would reach the
        // message loop of the next test. The filter takes that message and leaves others alone.
        MSG quit;
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }

    // Builds the project in UTF-8 from the wide folder path. Only the data folder and app.so exist
    // on disk; assets and icudtl.dat are just paths here. The second argument contains a space so
    // that joining or splitting the arguments on the way to the engine would show.
    EngineProject Project() const
    {
        const std::string data = velmora::testing::Utf8(m_folder.file(L"data"));
        return EngineProject{data, data + "\\assets", data + "\\icudtl.dat", data + "\\app.so", {"--x", "y z"}};
    }
    std::wstring log() const { return m_folder.file(L"engine.log"); }
    // Reads the log again on every call, so a condition that is polled sees new lines, while a
    // result kept in a variable is a snapshot.
    std::vector<std::string> Lines() const { return LogLines(log()); }
    void RemoveApplicationLibrary() const { DeleteFileW(m_folder.file(L"data\\app.so").c_str()); }

    // Position and size are the same for every test; whether Open succeeded is left to the caller,
    // since one test expects it to fail.
    static bool Open(EngineWindow &window) { return window.Open(L"velmora", {10, 10}, {1280, 720}); }

private:
    TemporaryFolder m_folder;
};

// Runs the whole opening once for each moment at which the double can deliver its first frame:
// with the settings 0, 120 and early. The expected order and visibility are the same in all three.
TEST_F(EngineWindowTest, StartsTheEngineRegistersThePluginsInOrderAndShowsOnTheFirstFrame)
{
    for (const wchar_t *firstFrame : {L"0", L"120", L"early"}) {
        DeleteFileW(log().c_str());
        SetEnvironmentVariableW(L"VELMORA_ENGINE_DOUBLE_FIRST_FRAME", firstFrame);
        const std::string mode = velmora::testing::Utf8(firstFrame);
        {
            // The inner scope destroys the window before the quit message is removed and before
            // the next round opens its own.
            EngineWindow window(Project());
            ASSERT_TRUE(Open(window)) << mode;
            EXPECT_NE(window.ViewController(), nullptr);
            HWND handle = window.WindowHandle();
            // Open must return with the window still hidden, also when the double draws early;
            // showing it is the work of the frame callback, which runs while messages are pumped.
            EXPECT_FALSE(IsWindowVisible(handle)) << mode;
            ASSERT_TRUE(PumpUntil([&] { return FindLine(Lines(), "callback ran") >= 0; })) << mode;
            EXPECT_TRUE(IsWindowVisible(handle)) << mode;
            EXPECT_FALSE(IsIconic(handle));
            EXPECT_FALSE(IsZoomed(handle));

            const auto lines = Lines();
            // Everything up to the forced redraw happens while the window is hidden, in this order.
            const char *const order[] = {"monitor_dpi",
                                         "create ",
                                         "get_engine",
                                         "get_view",
                                         "registrar camera",
                                         "register camera",
                                         "registrar file_selector",
                                         "register file_selector",
                                         "registrar secure_storage",
                                         "register secure_storage",
                                         "registrar vector_animation",
                                         "register vector_animation",
                                         "registrar screen_info",
                                         "register screen_info",
                                         "registrar window_control",
                                         "register window_control",
                                         "native_window",
                                         "set_next_frame_callback",
                                         "force_redraw"};
            int at = 0;
            for (const char *step : order) {
                const int found = FindLine(lines, step, at);
                ASSERT_GE(found, at) << mode << ": " << step;
                EXPECT_NE(lines[static_cast<size_t>(found)].find("visible=0"), std::string::npos)
                    << mode << ": " << lines[static_cast<size_t>(found)];
                at = found + 1;
            }
            // Each plugin got the registrar the engine made for its name.
            for (const char *name : {"camera", "window_control"}) {
                const std::string made = lines[static_cast<size_t>(FindLine(lines, std::string("registrar ") + name))];
                const std::string given = lines[static_cast<size_t>(FindLine(lines, std::string("register ") + name))];
                // Compares what stands between the prefix and " visible" in both lines. The second
                // argument of substr is a length, so the prefix is subtracted: "registrar " has 10
                // characters and "register " has 9. A change to either log prefix must change its
                // number too.
                EXPECT_EQ(made.substr(std::string("registrar ").size(), made.find(" visible") - 10),
                          given.substr(std::string("register ").size(), given.find(" visible") - 9));
            }
            // The frame that ran the callback was drawn while hidden, on the window's thread, after
            // the callback was set; the window shows right after it.
            const int callback = FindLine(lines, "callback ran");
            int frame = -1;
            for (int i = FindLine(lines, "frame "); i >= 0 && i < callback; i = FindLine(lines, "frame ", i + 1)) {
                frame = i;
            }
            ASSERT_GT(frame, FindLine(lines, "set_next_frame_callback")) << mode;
            EXPECT_NE(lines[static_cast<size_t>(frame)].find("visible=0"), std::string::npos) << mode;
            EXPECT_NE(lines[static_cast<size_t>(frame)].find("ui_thread=1"), std::string::npos) << mode;
            // The double's line for the callback already reports a visible window, so the window
            // was shown by the time that line was written.
            EXPECT_NE(lines[static_cast<size_t>(callback)].find("visible=1"), std::string::npos) << mode;
            EXPECT_EQ(FindLine(lines, "callback ran", callback + 1), -1) << "the callback runs once";
            // The engine was asked for its view at the client size, with the arguments.
            RECT client{};
            GetClientRect(handle, &client);
            const std::string &create = lines[static_cast<size_t>(FindLine(lines, "create "))];
            // rfind with start position 0 can match only at the beginning, so 0 means that the
            // line starts with this text. The size is taken from the real client area, since the
            // window frame makes it smaller than the window.
            EXPECT_EQ(create.rfind("create " + std::to_string(client.right) + "x" + std::to_string(client.bottom), 0),
                      0u)
                << create;
            EXPECT_NE(create.find("args=[--x|y z]"), std::string::npos) << create;
            // The view is the content, filling the window.
            EXPECT_EQ(GetAncestor(window.ContentHandle(), GA_PARENT), handle);
        }
        // TearDown runs once after all three rounds, so a quit message left by this round has to
        // be removed here, before the next round pumps messages.
        MSG quit;
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
}

// The window must not fall back to showing itself after a delay: messages are pumped for 300 ms,
// so a timer or posted message that did so would be dispatched.
TEST_F(EngineWindowTest, StaysHiddenWhileNoFrameComes)
{
    SetEnvironmentVariableW(L"VELMORA_ENGINE_DOUBLE_FIRST_FRAME", L"never");
    EngineWindow window(Project());
    ASSERT_TRUE(Open(window));
    PumpFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(IsWindowVisible(window.WindowHandle()));
    EXPECT_EQ(FindLine(Lines(), "frame"), -1);
}

TEST_F(EngineWindowTest, WithoutTheApplicationLibraryOpenFailsAndNoPluginIsRegistered)
{
    // SetUp has created the library already, so it is removed before Open lets the double look for
    // it.
    RemoveApplicationLibrary();
    EngineWindow window(Project());
    EXPECT_FALSE(Open(window));
    EXPECT_EQ(window.ViewController(), nullptr);
    // Holds for a hidden window as well as for no window, because IsWindowVisible gives FALSE for
    // a null handle.
    EXPECT_FALSE(IsWindowVisible(window.WindowHandle()));
    const auto lines = Lines();
    EXPECT_GE(FindLine(lines, "create failed"), 0);
    // Two searches are needed, since "register" is not a part of "registrar". Together they show
    // that no registrar was even requested after the failed create.
    EXPECT_EQ(FindLine(lines, "registrar"), -1);
    EXPECT_EQ(FindLine(lines, "register"), -1);
}

// Each case lists a message the double claims and the result it returns, as number:result. A
// claimed message must give the double's result and skip the host's own work; an unclaimed one
// must still get that work. In the last case WM_FONTCHANGE returns 55 and no fonts are reloaded,
// while resizing works as usual.
TEST_F(EngineWindowTest, TheEngineSeesEveryMessageFirst)
{
    const struct {
        const char *name;
        const wchar_t *handles;
        bool fontsReloaded;
        bool contentFollowsResize;
    } cases[] = {
        {"engine handles nothing", L"", true, true},
        {"engine handles WM_SIZE", L"0x0005:77", true, false},
        {"engine handles WM_FONTCHANGE", L"0x001d:55", false, true},
    };
    for (const auto &c : cases) {
        SetEnvironmentVariableW(L"VELMORA_ENGINE_DOUBLE_HANDLES", c.handles);
        DeleteFileW(log().c_str());
        EngineWindow window(Project());
        ASSERT_TRUE(Open(window)) << c.name;
        HWND handle = window.WindowHandle();

        // SendMessageW to a window of the same thread calls its procedure directly, so the log is
        // complete when it returns and no pumping is needed.
        const LRESULT fontResult = SendMessageW(handle, WM_FONTCHANGE, 0, 0);
        auto lines = Lines();
        const int offered = FindLine(lines, "message 0x001d");
        ASSERT_GE(offered, 0) << c.name;
        // The search starts at the offered message, so a reload counts only if it follows the
        // engine's look at the message.
        EXPECT_EQ(FindLine(lines, "reload_system_fonts", offered) >= 0, c.fontsReloaded) << c.name;
        EXPECT_EQ(fontResult, c.fontsReloaded ? 0 : 55) << c.name;

        // A resize reaches the base handling (content follows) only when the engine left it.
        SetWindowPos(handle, nullptr, 0, 0, 800, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT content{};
        // GetWindowRect gives screen coordinates while the client rectangle starts at 0, 0, so
        // only widths and heights are compared.
        GetWindowRect(window.ContentHandle(), &content);
        const RECT client = window.ClientRectangle();
        EXPECT_EQ(content.right - content.left == client.right && content.bottom - content.top == client.bottom,
                  c.contentFollowsResize)
            << c.name;
        // An unchanged content size alone does not show whose answer was returned, so a WM_SIZE is
        // sent directly and must bring back the double's 77.
        if (!c.contentFollowsResize) {
            EXPECT_EQ(SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(10, 10)), 77) << c.name;
        }
    }
}

TEST_F(EngineWindowTest, ClosingShutsTheEngineDownBeforeTheQuitMessage)
{
    auto window = std::make_unique<EngineWindow>(Project());
    ASSERT_TRUE(Open(*window));
    // Makes closing this window end the message loop; the WM_QUIT looked for below comes from this
    // setting.
    window->SetQuitWhenClosed(true);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window->WindowHandle()); }));
    SendMessageW(window->WindowHandle(), WM_CLOSE, 0, 0);
    // The object outlives its window: both getters must already give null when WM_CLOSE returns,
    // while `window` still owns the object.
    EXPECT_EQ(window->WindowHandle(), nullptr);
    EXPECT_EQ(window->ViewController(), nullptr);
    const auto lines = Lines();
    // The double notes at its shutdown whether a quit message was waiting. A 0 shows that the
    // engine went first, which could not be told afterwards from the queue alone.
    const int destroyed = FindLine(lines, "destroy quit_pending=0");
    EXPECT_GE(destroyed, 0);
    EXPECT_EQ(FindLine(lines, "destroy", destroyed + 1), -1) << "the engine is shut down once";
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    window.reset();
    // Checked after reset, once the last window object is gone.
    EXPECT_FALSE(velmora::host::Win32Window::ClassRegistered());
}

TEST_F(EngineWindowTest, DestroyingTheObjectReleasesTheEngineAndTheWindow)
{
    auto window = std::make_unique<EngineWindow>(Project());
    ASSERT_TRUE(Open(*window));
    // Both handles are copied before reset, because the object cannot be asked for them
    // afterwards. IsWindow then tells whether the system still knows them.
    HWND handle = window->WindowHandle();
    HWND view = window->ContentHandle();
    window.reset();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_FALSE(IsWindow(view));
    EXPECT_GE(FindLine(Lines(), "destroy"), 0);
    EXPECT_FALSE(velmora::host::Win32Window::ClassRegistered());
}

} // namespace
