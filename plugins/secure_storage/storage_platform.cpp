#include "storage_platform.h"

#include "aead_protector.h"
#include "storage_location.h"

#include <QFileInfo>

#include <qcoro/qcorosignal.h>

namespace velmora::secure_storage {

std::unique_ptr<LinuxStoragePlatform> LinuxStoragePlatform::forCurrentUser(bool useSecretService)
{
    const VersionNames names = runningExecutableVersionNames();
    const QString exe = runningExecutablePath();
    const QString configFolder = productFolder(userConfigFolder(), names.companyName,
                                               names.productName, exe);
    const QString dataFolder = productFolder(userDataFolder(), names.companyName,
                                             names.productName, exe);
    auto keys = std::make_unique<UserKeySource>(QFileInfo(configFolder).fileName(),
                                                dataFolder + u'/' + QLatin1String(keyFileName),
                                                useSecretService);
    return std::make_unique<LinuxStoragePlatform>(configFolder + u'/' + QLatin1String(fileName),
                                                  std::move(keys));
}

LinuxStoragePlatform::LinuxStoragePlatform(QString filePath, std::unique_ptr<UserKeySource> keys)
    : _filePath(std::move(filePath))
    , _keys(std::move(keys))
{
}

QCoro::Task<const DataProtector *> LinuxStoragePlatform::protector()
{
    // Operations that overlap while the key is first fetched share that one fetch, so that no
    // two keys are ever made.
    while (!_protector) {
        if (_loadingKey) {
            co_await qCoro(this, &LinuxStoragePlatform::_keyAttemptFinished);
            continue;
        }
        _loadingKey = true;
        try {
            _protector = std::make_unique<AeadProtector>(co_await _keys->userKey());
        } catch (...) {
            _loadingKey = false;
            Q_EMIT _keyAttemptFinished();
            throw;
        }
        _loadingKey = false;
        Q_EMIT _keyAttemptFinished();
    }
    co_return _protector.get();
}

} // namespace velmora::secure_storage
