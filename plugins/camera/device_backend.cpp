#include "device_backend.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace velmora::camera {

namespace {

struct Loaded {
    DeviceBackend *backend = nullptr;
    QString error;
};

QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&loadDeviceBackend), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

Loaded load()
{
    Loaded result;
    QLibrary library(QDir(ownFolder()).filePath(QStringLiteral("libvelmora_camera_devices.so")));
    // Kept for the rest of the process: sessions and Qt's media objects come from it.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        result.error = library.errorString();
        return result;
    }
    auto entry = reinterpret_cast<DeviceBackendEntry>(library.resolve(kDeviceBackendEntry));
    if (!entry) {
        result.error = library.errorString();
        return result;
    }
    result.backend = entry();
    return result;
}

} // namespace

DeviceBackend *loadDeviceBackend(QString *error)
{
    static const Loaded loaded = load(); // thread-safe, once
    if (error)
        *error = loaded.error;
    return loaded.backend;
}

} // namespace velmora::camera
