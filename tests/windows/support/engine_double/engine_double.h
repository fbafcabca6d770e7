/* What the engine double adds to the C interface for its plugin doubles. */
#ifndef VELMORA_ENGINE_DOUBLE_H
#define VELMORA_ENGINE_DOUBLE_H

#include <velmora/engine/embedding.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Appends `line` to the double's log, with the top-level window's visibility. */
VELMORA_ENGINE_API void VelmoraEngineDoubleLog(const char *line);

#ifdef __cplusplus
}
#endif

#endif
