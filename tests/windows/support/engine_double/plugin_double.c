/* A plugin library stand-in: its registration entry logs the plugin's name and the registrar
   it was given. Built once per plugin with PLUGIN_NAME and PLUGIN_ENTRY set. */
#include "engine_double.h"

#include <stdint.h>
#include <stdio.h>

__declspec(dllexport) void PLUGIN_ENTRY(VelmoraPluginRegistrarRef registrar)
{
    char line[256];
    snprintf(line, sizeof line, "register %s %llx", PLUGIN_NAME, (unsigned long long)(uintptr_t)registrar);
    VelmoraEngineDoubleLog(line);
}
