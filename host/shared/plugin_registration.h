#pragma once
// The six platform plugins the host registers with the engine, in their fixed order.

#include <QString>

#include <vector>

namespace velmora::engine {
class Engine;
class PluginRegistrar;
}

namespace velmora::host {

struct PlatformPlugin {
    QString registrationName;
    void (*registerWithRegistrar)(engine::PluginRegistrar *); // null when not built
};

// Camera, file selection, secure storage, vector animation, screen information, window control.
const std::vector<PlatformPlugin> &platformPlugins();

// Registers every plugin of platformPlugins() with `engine`, in order.
void registerPlatformPlugins(engine::Engine *engine);

} // namespace velmora::host
