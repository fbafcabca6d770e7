// The engine's view inside a native host window under Windows, driven as velmora.exe drives it:
// the view's window made a child of the host's window, the host's message loop, key events
// from SendInput.

#include <velmora/engine/embedding.h>

#include "unicode_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

extern "C" {
const char *view_probe_font_family();
const char *view_probe_text();
}

namespace {

// The host's message loop, until `done` or five seconds have passed.
template<typename Condition>
bool runUntil(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

std::wstring besideThisProgram(const wchar_t *name)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

std::string utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

// A top-level window of the host's kind with the engine's view as its content.
class HostedView : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VelmoraEngineViewTestHost";
        RegisterClassW(&windowClass);
        m_host = CreateWindowExW(0, windowClass.lpszClassName, L"engine view test",
                                 WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 480, 320, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        ASSERT_NE(m_host, nullptr);

        m_application = utf8(besideThisProgram(L"windows_engine_view_probe_app.dll"));
        const VelmoraProject record{sizeof(VelmoraProject), "data", "data/assets", "data/icudtl.dat",
                                    m_application.c_str(),  0,      nullptr};
        RECT client{};
        GetClientRect(m_host, &client);
        m_controller = VelmoraViewControllerCreate(client.right, client.bottom, &record);
        ASSERT_NE(m_controller, nullptr);
        auto content = static_cast<HWND>(VelmoraViewGetNativeWindow(VelmoraViewControllerGetView(m_controller)));
        ASSERT_NE(content, nullptr);
        SetParent(content, m_host);
        MoveWindow(content, 0, 0, client.right, client.bottom, TRUE);
        ShowWindow(m_host, SW_SHOW);
        SetForegroundWindow(m_host);
        SetFocus(content);
        ASSERT_TRUE(runUntil([] { return *view_probe_font_family() != '\0'; })) << "the application's entry never ran";
    }

    void TearDown() override
    {
        if (m_controller) {
            VelmoraViewControllerDestroy(m_controller);
        }
        if (m_host) {
            DestroyWindow(m_host);
        }
    }

    HWND m_host = nullptr;
    VelmoraViewControllerRef m_controller = nullptr;
    std::string m_application;
};

TEST_F(HostedView, TextsTakeTheFontTheApplicationSets)
{
    // The change reaches the view although its window is embedded in the host's.
    EXPECT_TRUE(runUntil([] { return std::string(view_probe_font_family()) == "Courier New"; }))
        << "the input's font is " << view_probe_font_family();
}

TEST_F(HostedView, CharactersOnOneKeyPressedBeforeTheLastIsReleasedAreEachTyped)
{
    // ก ข ค ง, each on VK_PACKET, each pressed before the one before is released.
    const std::wstring typed = L"\u0E01\u0E02\u0E04\u0E07";
    UINT sent = 0;
    ASSERT_EQ(velmora_type_unicode_overlapped(typed.c_str(), &sent), sent);
    const std::string expected = utf8(typed);
    runUntil([&] { return std::string(view_probe_text()).size() >= expected.size(); });
    EXPECT_EQ(std::string(view_probe_text()), expected);
}

} // namespace
