// The engine through its C embedding interface alone, as a host that is not a Qt program
// drives it: create, register the six plugins in the shared order, first frame, messages,
// destroy.

#include <velmora/engine/embedding.h>

#include "platform_plugins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <span>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// Drives the engine purely through its C functions: a project record gives a view controller, the
// controller gives the engine and view, and the engine gives one registrar per plugin name. The
// tests pump events by hand with processUntil and processFor, because the application's entry runs
// from the event loop. What the engine did is read back through the probe functions, whose state
// lives in global variables that the probe sets whenever its entry runs. Plugins therefore have to
// be registered before the first pump, and probe results read after it.
const VelmoraPlatformPlugin *embedding_test_plugins_from_c(int *count);
// Empty until the application's entry has run. The pointer leads into the probe's own string, so
// copy the text before the entry can run again.
const char *embedding_probe_report();
// Counts from the latest run of the entry, which sets it back to zero.
int embedding_probe_plugins_destroyed();
bool embedding_probe_root_destroyed();
}

namespace {

// Runs the engine until `done` or five seconds have passed.
template<typename Condition>
bool processUntil(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the clock, so one that came true during the last pump still
    // counts, even past the deadline.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        VelmoraEngineProcessEvents(20);
    }
    return true;
}

// Has no early exit, unlike processUntil: it gives an unwanted event the time to show itself, or
// pending work the time to finish.
void processFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        VelmoraEngineProcessEvents(10);
    }
}

// Owns the text that a VelmoraProject merely points to. The paths below are built from data, so
// data must stay declared first.
struct Project {
    std::string data = "/tmp/velmora-embedding-data";
    std::string assets = data + "/assets";
    std::string icu = data + "/icudtl.dat";
    std::string app = EMBEDDING_PROBE_APP;
    // A plain argument, a UTF-8 one and an empty one; the empty one must not be dropped on the
    // way.
    std::vector<const char *> arguments = {"--first", "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", ""};

    VelmoraProject record() const
    {
        // Holds raw pointers into this object: keep the Project alive and unchanged while the
        // record is in use.
        return VelmoraProject{sizeof(VelmoraProject),
                              data.c_str(),
                              assets.c_str(),
                              icu.c_str(),
                              app.c_str(),
                              static_cast<int>(arguments.size()),
                              arguments.data()};
    }
};

// The span refers to the static array on the C side, so it stays valid after the return.
std::span<const VelmoraPlatformPlugin> sharedPluginList()
{
    int count = 0;
    const VelmoraPlatformPlugin *plugins = embedding_test_plugins_from_c(&count);
    return {plugins, static_cast<size_t>(count)};
}

TEST(Embedding, RunsTheApplicationWithThePluginsInOrderAndReleasesEverything)
{
    const Project project;
    const VelmoraProject record = project.record();
    VelmoraViewControllerRef controller = VelmoraViewControllerCreate(640, 480, &record);
    ASSERT_NE(controller, nullptr);
    VelmoraEngineRef engine = VelmoraViewControllerGetEngine(controller);
    VelmoraViewRef view = VelmoraViewControllerGetView(controller);
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(VelmoraViewGetNativeWindow(view), nullptr);

    std::vector<VelmoraPluginRegistrarRef> registrars;
    // The probe lists the published plugins once, when its entry runs, so all registrations happen
    // before any event is processed.
    for (const VelmoraPlatformPlugin &plugin : sharedPluginList()) {
        VelmoraPluginRegistrarRef registrar = VelmoraEngineGetRegistrarForPlugin(engine, plugin.registration_name);
        ASSERT_NE(registrar, nullptr) << plugin.registration_name;
        // Asking again under the same name must give the same registrar, not a second one.
        EXPECT_EQ(VelmoraEngineGetRegistrarForPlugin(engine, plugin.registration_name), registrar);
        plugin.register_with_registrar(registrar);
        registrars.push_back(registrar);
    }
    // The set merges equal handles, so six entries mean that no two plugins share a registrar.
    EXPECT_EQ(std::set<VelmoraPluginRegistrarRef>(registrars.begin(), registrars.end()).size(), 6u);

    // The application's entry runs from the event loop, after the registrations.
    ASSERT_TRUE(processUntil([] { return std::string(embedding_probe_report()).size() > 0; }));
    // Arguments are joined with '|', so the bar just before ";assets" stands for the empty third
    // argument.
    EXPECT_EQ(std::string(embedding_probe_report()),
              "args=--first|\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2|;assets=/tmp/velmora-embedding-data/assets;"
              "plugins=camera,file_selector,secure_storage,vector_animation,screen_info,window_control");

    // Let the first frame come and go, then ask for the next one: the callback runs once.
    processFor(std::chrono::milliseconds(100));
    int calls = 0;
    // The lambda captures nothing, so that it converts to a C function pointer; the counter
    // travels through the user data pointer.
    VelmoraEngineSetNextFrameCallback(
        engine, [](void *count) { ++*static_cast<int *>(count); }, &calls);
    EXPECT_EQ(calls, 0);
    VelmoraViewControllerForceRedraw(controller);
    ASSERT_TRUE(processUntil([&] { return calls > 0; }));
    // A second redraw with the callback already used up: the count has to stay at 1.
    VelmoraViewControllerForceRedraw(controller);
    processFor(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, 1);

    VelmoraViewControllerDestroy(controller);
    // Checked before any further pumping, so the root must be gone when Destroy returns; the
    // plugins are counted only after more events have run.
    EXPECT_TRUE(embedding_probe_root_destroyed());
    processFor(std::chrono::milliseconds(50));
    EXPECT_EQ(embedding_probe_plugins_destroyed(), 6);
}

TEST(Embedding, TopLevelMessagesGoToThePluginDelegatesInOrder)
{
    const Project project;
    const VelmoraProject record = project.record();
    VelmoraViewControllerRef controller = VelmoraViewControllerCreate(320, 200, &record);
    ASSERT_NE(controller, nullptr);
    VelmoraEngineRef engine = VelmoraViewControllerGetEngine(controller);

    // The first delegate declines everything and counts what it saw; the second handles 0x8001.
    struct Seen {
        std::vector<uint32_t> messages;
    } seen;
    // Returning false passes a message on, so this delegate sees both messages while the second
    // one decides the outcome.
    VelmoraPluginRegistrarAddTopLevelMessageDelegate(
        VelmoraEngineGetRegistrarForPlugin(engine, "first"),
        [](void *data, VelmoraNativeWindow, uint32_t message, uintptr_t, intptr_t, intptr_t *) {
            static_cast<Seen *>(data)->messages.push_back(message);
            return false;
        },
        &seen);
    VelmoraPluginRegistrarAddTopLevelMessageDelegate(
        VelmoraEngineGetRegistrarForPlugin(engine, "second"),
        [](void *, VelmoraNativeWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result) {
            if (message != 0x8001) {
                return false;
            }
            *result = reinterpret_cast<intptr_t>(window) + static_cast<intptr_t>(wparam) + lparam;
            return true;
        },
        nullptr);

    const struct {
        uint32_t message;
        bool handled;
        intptr_t result;
    } cases[] = {{0x8001, true, 0x1000 + 2 + 3}, {0x8002, false, -1}};
    // For 0x8001 the result is 0x1000 + 2 + 3 = 0x1005, which shows that window and both
    // parameters arrived. For 0x8002 nobody answers, and the -1 set beforehand must remain.
    for (const auto &c : cases) {
        intptr_t result = -1;
        EXPECT_EQ(VelmoraViewControllerHandleTopLevelWindowProc(
                      controller, reinterpret_cast<VelmoraNativeWindow>(0x1000), c.message, 2, 3, &result),
                  c.handled)
            << c.message;
        EXPECT_EQ(result, c.result) << c.message;
    }
    EXPECT_EQ(seen.messages, (std::vector<uint32_t>{0x8001, 0x8002}));
    VelmoraViewControllerDestroy(controller);
}

TEST(Embedding, NoControllerWithoutTheApplicationLibraryOrARecord)
{
    Project project;
    // Must come before record(), which takes the pointer to the path as it is then. Everything
    // else stays as in the other tests, so the refusal comes from the library path.
    project.app = "/nonexistent/data/app.so";
    const VelmoraProject record = project.record();
    EXPECT_EQ(VelmoraViewControllerCreate(640, 480, &record), nullptr);
    EXPECT_EQ(VelmoraViewControllerCreate(640, 480, nullptr), nullptr);
    VelmoraProject truncated = Project().record();
    truncated.struct_size = sizeof(size_t);
    EXPECT_EQ(VelmoraViewControllerCreate(640, 480, &truncated), nullptr);
    // Null handles are ignored or give nothing.
    VelmoraViewControllerDestroy(nullptr);
    EXPECT_EQ(VelmoraViewControllerGetEngine(nullptr), nullptr);
    EXPECT_EQ(VelmoraEngineGetRegistrarForPlugin(nullptr, "camera"), nullptr);
    EXPECT_FALSE(VelmoraViewControllerHandleTopLevelWindowProc(nullptr, nullptr, 1, 0, 0, nullptr));
}

} // namespace
