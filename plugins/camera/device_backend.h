#pragma once
// The workstation's camera devices. They are reached through Qt Multimedia, which brings the
// audio system and D-Bus with it; so it lives in a library of its own that the plugin loads
// the first time a device is listed or opened, never before the window is on screen.

#include <velmora/plugins/camera_plugin.h>

#include <QList>
#include <QString>

class QObject;

namespace velmora::camera {

class CameraSession;

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    // The attached devices in a stable order. Any thread.
    virtual QList<plugins::CameraDevice> list() = 0;
    // A session for the device named `id` at `level`, not started; null when no such device
    // is attached. UI thread.
    virtual CameraSession *open(const QString &id, int level, int framesPerSecond, QObject *parent) = 0;
};

// The library's one export: the backend, made once for the process.
using DeviceBackendEntry = DeviceBackend *(*)();
inline constexpr char kDeviceBackendEntry[] = "velmora_camera_device_backend";

// Loads the device library beside this one on the first call (any thread, once); later
// calls give the same backend. Null when it cannot be loaded, with the reason in `error`.
DeviceBackend *loadDeviceBackend(QString *error = nullptr);

} // namespace velmora::camera
