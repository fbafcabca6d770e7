// velmora.exe as a process under Wine, over the engine and plugin doubles: shown on the first
// frame only, plugins in order, the engine sees messages first, close order and exit codes.

#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using velmora::testing::FindLine;
using velmora::testing::HostInstallation;
using velmora::testing::HostProcess;
using velmora::testing::WaitUntil;

// WM_APP is 0x8000, so this is 0x8007, the number the log lines show. Messages in this range have
// no default meaning in Windows, so a result other than 0 must come from the engine double.
constexpr UINT handledMessage = WM_APP + 7;

// Runs in two modes, each with its own installation and process, so logs and environment do not
// mix. The host is another process: the test learns its progress by polling the log and talks to
// its window through messages.
TEST(HostProcess, ShowsOnTheFirstFrameHandsOverTheArgumentsAndExitsZeroWhenClosed)
{
    for (const wchar_t *firstFrame : {L"50", L"early"}) {
        const std::string mode = velmora::testing::Utf8(firstFrame);
        HostInstallation installation;
        HostProcess process(installation, L"plain \"with space\" \x0E44\x0E17\x0E22",
                            {{L"VELMORA_ENGINE_DOUBLE_FIRST_FRAME", firstFrame},
                             {L"VELMORA_ENGINE_DOUBLE_HANDLES", std::to_wstring(handledMessage) + L":4242"}});
        ASSERT_TRUE(process.started());
        ASSERT_TRUE(WaitUntil([&] { return FindLine(installation.LogLines(), "callback ran") >= 0; })) << mode;
        HWND window = process.Window();
        ASSERT_NE(window, nullptr) << mode;
        EXPECT_TRUE(IsWindowVisible(window)) << mode;
        EXPECT_FALSE(IsIconic(window)) << mode;

        auto lines = installation.LogLines();
        // `create` refers to an element of `lines`, so it must be used before `lines` is read
        // again further down.
        const std::string &create = lines[static_cast<size_t>(FindLine(lines, "create "))];
        // The quotes are gone and the quoted space is kept within one argument; the three Thai
        // characters arrive as nine UTF-8 bytes.
        EXPECT_NE(create.find("args=[plain|with space|\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2]"), std::string::npos)
            << create;
        EXPECT_NE(create.find("apartment=sta"), std::string::npos) << create;
        EXPECT_NE(create.find(velmora::testing::Utf8(installation.folder()) + "\\data "), std::string::npos) << create;
        int at = 0;
        for (const char *name :
             {"camera", "file_selector", "secure_storage", "vector_animation", "screen_info", "window_control"}) {
            // Each search starts at the previous plugin's line, so the loop proves the order as
            // well as the presence.
            at = FindLine(lines, std::string("register ") + name, at);
            ASSERT_GE(at, 0) << name;
            EXPECT_NE(lines[static_cast<size_t>(at)].find("visible=0"), std::string::npos) << name;
        }

        // The engine's message gets the engine's result; the font change reaches the engine's
        // font reload and then the default handling.
        DWORD_PTR result = 0;
        // The timeout limits the wait to five seconds, so a host that hangs fails the test instead
        // of blocking it.
        ASSERT_TRUE(SendMessageTimeoutW(window, handledMessage, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));
        EXPECT_EQ(result, 4242u);
        ASSERT_TRUE(SendMessageTimeoutW(window, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result));
        EXPECT_EQ(result, 0u);
        lines = installation.LogLines();
        EXPECT_GE(FindLine(lines, "reload_system_fonts", FindLine(lines, "message 0x001d handled=0")), 0);
        EXPECT_EQ(FindLine(lines, "reload_system_fonts", FindLine(lines, "message 0x8007 handled=1")),
                  FindLine(lines, "reload_system_fonts", FindLine(lines, "message 0x001d")))
            << "a handled message reaches no font reload";

        // As the operator closes it: the engine is shut down before the quit message, then exit 0.
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(process.WaitForExit(), 0) << mode;
        lines = installation.LogLines();
        EXPECT_GE(FindLine(lines, "destroy quit_pending=0"), 0) << mode;
        EXPECT_EQ(process.ErrorOutput(), "") << "the host writes nothing of its own";
    }
}

TEST(HostProcess, StaysHiddenWhileTheEngineDrawsNoFrame)
{
    HostInstallation installation;
    HostProcess process(installation, L"", {{L"VELMORA_ENGINE_DOUBLE_FIRST_FRAME", L"never"}});
    // No callback line can be awaited here, so the test waits for the forced redraw, the last step
    // of opening, and then leaves half a second in which a wrongly shown window would appear.
    ASSERT_TRUE(WaitUntil([&] { return FindLine(installation.LogLines(), "force_redraw") >= 0; }));
    Sleep(500);
    HWND window = process.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    // With no time to wait, WaitForExit gives -1 for a process that has not ended. This rules out
    // that the window is invisible only because the host is going down.
    EXPECT_EQ(process.WaitForExit(std::chrono::milliseconds(0)), -1) << "still running";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.WaitForExit(), 0);
}

TEST(HostProcess, ExitsOneWithoutTheApplicationLibrary)
{
    // The argument false leaves the application library out of the installation.
    HostInstallation installation(false);
    HostProcess process(installation, L"", {});
    // The host must end by itself; nothing closes it from here.
    EXPECT_EQ(process.WaitForExit(), 1);
    const auto lines = installation.LogLines();
    EXPECT_GE(FindLine(lines, "create failed"), 0);
    EXPECT_EQ(FindLine(lines, "registrar"), -1);
    EXPECT_EQ(FindLine(lines, "frame"), -1);
    // Only the engine's own line: the host adds no message.
    const std::string errors = process.ErrorOutput();
    EXPECT_EQ(errors.rfind("velmora engine: cannot load the application library ", 0), 0u) << errors;
    // Exactly one line break, together with the expected beginning, means that no second line
    // follows the engine's.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

} // namespace
