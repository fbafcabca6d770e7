#pragma once
// The secure_storage plugin's published object: a thin adapter from the engine's interface to
// the store's core. The core's file work and cipher run on a worker thread of the store's own,
// one operation at a time, so the UI thread never waits for the disk.

#include "storage_platform.h"

#include <velmora/engine/embedding.h>
#include <velmora/plugins/secure_storage_plugin.h>

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace velmora::engine {
class PluginRegistrar;
}

namespace velmora::secure_storage {

class SecureStorage : public QObject, public plugins::SecureStoragePlugin {
    Q_OBJECT
    Q_INTERFACES(velmora::plugins::SecureStoragePlugin)
public:
    explicit SecureStorage(std::unique_ptr<StoragePlatform> platform, QObject *parent = nullptr);
    // Waits for the operation that runs on the worker, if any.
    ~SecureStorage() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, std::optional<QString> value) override;
    QCoro::Task<> writeMany(std::vector<plugins::SecureStorageChange> changes) override;

    const StoragePlatform &platform() const { return *m_platform; }

private:
    // Runs `work` on the worker with the platform's file and protector, fetching what the
    // platform finds missing between attempts. Throws plugins::SecureStorageError.
    QCoro::Task<> _run(std::function<void(store::SettingsFile &)> work);

    std::unique_ptr<StoragePlatform> m_platform;
    QThreadPool m_worker;
};

} // namespace velmora::secure_storage

extern "C" Q_DECL_EXPORT void SecureStoragePluginRegisterWithRegistrar(VelmoraPluginRegistrarRef registrar);
