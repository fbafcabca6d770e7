// The camera plugin's registration entry.

#include "qt_camera_plugin.h"

#include <velmora/engine/plugin_registrar.h>

extern "C" Q_DECL_EXPORT void CameraPluginRegisterWithRegistrar(VelmoraPluginRegistrarRef registrarRef)
{
    auto *registrar = velmora::engine::PluginRegistrar::fromRef(registrarRef);
    // The test pattern follows the application settings file.
    registrar->publish(new velmora::camera::QtCameraPlugin(velmora::camera::QtCameraPlugin::Options{}));
}
