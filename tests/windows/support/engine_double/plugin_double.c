/* A plugin library stand-in: its registration entry logs the plugin's name and the registrar
   it was given. Built once per plugin with PLUGIN_NAME and PLUGIN_ENTRY set. */
#include "engine_double.h"

__declspec(dllexport) void PLUGIN_ENTRY(VelmoraPluginRegistrarRef registrar)
{
    VelmoraEngineDoubleLogRegistration(PLUGIN_NAME, registrar);
}
