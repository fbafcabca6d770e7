/*
 * Loads the camera device library from the folder of the binary that holds this code and asks its
 * entry function for the backend. The outcome is kept for the process, failure included: later
 * calls repeat the first error instead of trying again.
 */
#include "device_backend.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace velmora::camera {

namespace {

struct Loaded {
    DeviceBackend *backend = nullptr;
    QString error;
};

// The folder of the library this code lies in (the plugin's), where the device library lies too.
QString ownFolder()
{
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
    // Looks the module up by an address inside it, which finds this library and not the program.
    // The reference count is left alone, so nothing has to be freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&loadDeviceBackend), &module))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        // A path that does not fit is cut and the full buffer size returned, so equality means too
        // small: 260 grows to 520, then 1040.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return QFileInfo(QString::fromStdWString(path)).absolutePath();
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&loadDeviceBackend), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
}

Loaded load()
{
    Loaded result;
#ifdef Q_OS_WIN
    const QString fileName = QStringLiteral("velmora_camera_devices.dll");
#else
    const QString fileName = QStringLiteral("libvelmora_camera_devices.so");
#endif
    QLibrary library(QDir(ownFolder()).filePath(fileName));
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
    // Written on success too, where it replaces the caller's earlier text with an empty one.
    if (error)
        *error = loaded.error;
    return loaded.backend;
}

} // namespace velmora::camera
