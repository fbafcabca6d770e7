#pragma once
// The secure_storage plugin's published object.

#include "storage_platform.h"

#include <velmora/engine/embedding.h>
#include <velmora/plugins/secure_storage_plugin.h>

#include <QObject>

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

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, std::optional<QString> value) override;

    const StoragePlatform &platform() const { return *_platform; }

private:
    QCoro::Task<const DataProtector *> _protector();

    std::unique_ptr<StoragePlatform> _platform;
};

} // namespace velmora::secure_storage

extern "C" Q_DECL_EXPORT void
SecureStoragePluginRegisterWithRegistrar(VelmoraPluginRegistrarRef registrar);
