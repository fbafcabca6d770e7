#include "storage_platform.h"

#include "aead_protector.h"
#include "legacy_folders.h"
#include "storage_location.h"

#include <QFileInfo>
#include <QPointer>

#include <velmora/plugins/secure_storage_plugin.h>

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
    // Bring along the file and key of the earlier company folder (the Secret Service entry is
    // named by the product and stays as it is).
    const QString legacy = QString::fromLatin1(legacyCompanyName);
    if (names.companyName && *names.companyName != legacy) {
        const QString oldConfig = productFolder(userConfigFolder(), legacy, names.productName, exe);
        const QString oldData = productFolder(userDataFolder(), legacy, names.productName, exe);
        moveLegacyFiles({{oldConfig + u'/' + QLatin1String(fileName),
                          configFolder + u'/' + QLatin1String(fileName)},
                         {oldData + u'/' + QLatin1String(keyFileName),
                          dataFolder + u'/' + QLatin1String(keyFileName)}});
    }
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
        // The key can take a while (the Secret Service may be slow to answer); the store may
        // be shut down meanwhile and must not be touched then.
        const QPointer<LinuxStoragePlatform> self(this);
        QByteArray key;
        try {
            key = co_await _keys->userKey();
        } catch (...) {
            if (!self)
                throw velmora::plugins::SecureStorageError("The settings store was shut down");
            _loadingKey = false;
            Q_EMIT _keyAttemptFinished();
            throw;
        }
        if (!self)
            throw velmora::plugins::SecureStorageError("The settings store was shut down");
        _protector = std::make_unique<AeadProtector>(key);
        _loadingKey = false;
        Q_EMIT _keyAttemptFinished();
    }
    co_return _protector.get();
}

} // namespace velmora::secure_storage
