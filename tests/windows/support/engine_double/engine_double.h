/* What the engine double adds to the C interface for its plugin doubles. */
#ifndef VELMORA_ENGINE_DOUBLE_H
#define VELMORA_ENGINE_DOUBLE_H

#include <velmora/engine/embedding.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Logs that the plugin `name` was registered with `registrar`. */
VELMORA_ENGINE_API void VelmoraEngineDoubleLogRegistration(const char *name, VelmoraPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

#endif
