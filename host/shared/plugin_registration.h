#pragma once
// The six platform plugins the host registers with the engine, in their fixed order.

#include <velmora/engine/embedding.h>

#include <QString>

#include <vector>

namespace velmora::engine {
class Engine;
}

namespace velmora::host {

struct PlatformPlugin {
    QString registrationName;
    void (*registerWithRegistrar)(VelmoraPluginRegistrarRef);
};

// Camera, file selection, secure storage, vector animation, screen information, window control
// (the order of platform_plugins.h, which the Windows host shares).
const std::vector<PlatformPlugin> &platformPlugins();

// Registers every plugin of platformPlugins() with `engine`, in order.
void registerPlatformPlugins(engine::Engine *engine);

} // namespace velmora::host
