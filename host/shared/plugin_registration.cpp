#include "plugin_registration.h"

#include <velmora/engine/plugin_registrar.h>
#include <velmora/engine/view_controller.h>

extern "C" {
#ifdef VELMORA_HAVE_CAMERA_PLUGIN
void CameraPluginRegisterWithRegistrar(velmora::engine::PluginRegistrar *);
#endif
#ifdef VELMORA_HAVE_SECURE_STORAGE_PLUGIN
void SecureStoragePluginRegisterWithRegistrar(velmora::engine::PluginRegistrar *);
#endif
void FileSelectorPluginRegisterWithRegistrar(velmora::engine::PluginRegistrar *);
void VectorAnimationPluginRegisterWithRegistrar(velmora::engine::PluginRegistrar *);
void ScreenInfoPluginRegisterWithRegistrar(velmora::engine::PluginRegistrar *);
void WindowControlPluginRegisterWithRegistrar(velmora::engine::PluginRegistrar *);
}

namespace velmora::host {

const std::vector<PlatformPlugin> &platformPlugins()
{
    static const std::vector<PlatformPlugin> plugins = {
#ifdef VELMORA_HAVE_CAMERA_PLUGIN
        {QStringLiteral("camera"), &CameraPluginRegisterWithRegistrar},
#else
        {QStringLiteral("camera"), nullptr},
#endif
        {QStringLiteral("file_selector"), &FileSelectorPluginRegisterWithRegistrar},
#ifdef VELMORA_HAVE_SECURE_STORAGE_PLUGIN
        {QStringLiteral("secure_storage"), &SecureStoragePluginRegisterWithRegistrar},
#else
        {QStringLiteral("secure_storage"), nullptr},
#endif
        {QStringLiteral("vector_animation"), &VectorAnimationPluginRegisterWithRegistrar},
        {QStringLiteral("screen_info"), &ScreenInfoPluginRegisterWithRegistrar},
        {QStringLiteral("window_control"), &WindowControlPluginRegisterWithRegistrar},
    };
    return plugins;
}

void registerPlatformPlugins(engine::Engine *engine)
{
    // No result is examined: a plugin that fails to come up is the plugin's business.
    for (const PlatformPlugin &plugin : platformPlugins()) {
        engine::PluginRegistrar *registrar = engine->registrarForPlugin(plugin.registrationName);
        if (plugin.registerWithRegistrar) {
            plugin.registerWithRegistrar(registrar);
        }
    }
}

} // namespace velmora::host
