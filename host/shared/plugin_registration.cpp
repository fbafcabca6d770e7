#include "plugin_registration.h"

#include <velmora/engine/plugin_registrar.h>
#include <velmora/engine/view_controller.h>

#include "platform_plugins.h"

namespace velmora::host {

const std::vector<PlatformPlugin> &platformPlugins()
{
    static const std::vector<PlatformPlugin> plugins = {
#define VELMORA_PLUGIN(name, entry) {QStringLiteral(name), &entry},
        VELMORA_PLATFORM_PLUGINS(VELMORA_PLUGIN)
#undef VELMORA_PLUGIN
    };
    return plugins;
}

void registerPlatformPlugins(engine::Engine *engine)
{
    // No result is examined: a plugin that fails to come up is the plugin's business.
    for (const PlatformPlugin &plugin : platformPlugins()) {
        engine::PluginRegistrar *registrar = engine->registrarForPlugin(plugin.registrationName);
        plugin.registerWithRegistrar(registrar);
    }
}

} // namespace velmora::host
