/* The six platform plugins in the order every host registers them: registration name and the
   plugin library's registration entry, which takes the engine's C registrar. Plain C, so the
   Linux host and the Windows host share this one list. */
#ifndef VELMORA_HOST_PLATFORM_PLUGINS_H
#define VELMORA_HOST_PLATFORM_PLUGINS_H

#include <velmora/engine/embedding.h>

/* PLUGIN(registration name, registration entry), once per plugin, in registration order. */
#define VELMORA_PLATFORM_PLUGINS(PLUGIN)                                                                               \
    PLUGIN("camera", CameraPluginRegisterWithRegistrar)                                                                \
    PLUGIN("file_selector", FileSelectorPluginRegisterWithRegistrar)                                                   \
    PLUGIN("secure_storage", SecureStoragePluginRegisterWithRegistrar)                                                 \
    PLUGIN("vector_animation", VectorAnimationPluginRegisterWithRegistrar)                                             \
    PLUGIN("screen_info", ScreenInfoPluginRegisterWithRegistrar)                                                       \
    PLUGIN("window_control", WindowControlPluginRegisterWithRegistrar)

#ifdef __cplusplus
extern "C" {
#endif

#define VELMORA_DECLARE_PLUGIN_ENTRY(name, entry) void entry(VelmoraPluginRegistrarRef registrar);
VELMORA_PLATFORM_PLUGINS(VELMORA_DECLARE_PLUGIN_ENTRY)
#undef VELMORA_DECLARE_PLUGIN_ENTRY

typedef struct {
    const char *registration_name;
    void (*register_with_registrar)(VelmoraPluginRegistrarRef registrar);
} VelmoraPlatformPlugin;

#ifdef __cplusplus
}
#endif

#endif
