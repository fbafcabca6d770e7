// The camera plugin's registration entry.

#include "qt_camera_plugin.h"

#include <velmora/engine/plugin_registrar.h>

extern "C" Q_DECL_EXPORT void CameraPluginRegisterWithRegistrar(velmora::engine::PluginRegistrar *registrar)
{
    // The test pattern follows the application settings file.
    registrar->publish(new velmora::camera::QtCameraPlugin(velmora::camera::QtCameraPlugin::Options{}));
}
