/* The embedding interface and the plugin list are plain C: this file is compiled as C. */
#include <velmora/engine/embedding.h>

#include "platform_plugins.h"

#define PLUGIN_ENTRY(name, entry) {name, &entry},
static const VelmoraPlatformPlugin plugins[] = {VELMORA_PLATFORM_PLUGINS(PLUGIN_ENTRY)};

/* The list as a C host sees it, for the C++ test to compare. */
const VelmoraPlatformPlugin *embedding_test_plugins_from_c(int *count)
{
    *count = (int)(sizeof plugins / sizeof plugins[0]);
    return plugins;
}
