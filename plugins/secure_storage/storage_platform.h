#pragma once
// What differs between systems: where the store's file lives and how its bytes are protected.
// Linux seals them under a per-user key; a Windows form hands them to the system's
// data-protection calls and takes its folder from the roaming application data.

#include "data_protector.h"
#include "user_key.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace velmora::secure_storage {

class StoragePlatform {
public:
    virtual ~StoragePlatform() = default;
    // Full path of the store's file.
    virtual QString filePath() const = 0;
    // The protector for the current user; may wait for a key service on first use.
    virtual QCoro::Task<const DataProtector *> protector() = 0;
};

class LinuxStoragePlatform : public QObject, public StoragePlatform {
    Q_OBJECT
public:
    static constexpr const char *fileName = "secure_storage.dat";
    static constexpr const char *keyFileName = "secure_storage.key";

    // The file in the config folder, the key file in the data folder, both below the company
    // and product folders named from the running executable's version record.
    static std::unique_ptr<LinuxStoragePlatform> forCurrentUser(bool useSecretService = true);

    LinuxStoragePlatform(QString filePath, std::unique_ptr<UserKeySource> keys);

    QString filePath() const override { return _filePath; }
    QCoro::Task<const DataProtector *> protector() override;

Q_SIGNALS:
    void _keyAttemptFinished();

private:
    QString _filePath;
    std::unique_ptr<UserKeySource> _keys;
    std::unique_ptr<DataProtector> _protector;
    bool _loadingKey = false;
};

} // namespace velmora::secure_storage
