#pragma once
// The per-user random key that seals the settings file on Linux. It lives in the Secret
// Service when one answers; otherwise in a 0600 file in the user's data folder.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velmora::secure_storage {

// Reads the key from `path`, or makes a new one there (folders 0700, file 0600). A file that
// holds no valid key is replaced, since nothing sealed under it can be opened anyway.
QByteArray loadOrCreateKeyFile(const QString &path);

class UserKeySource {
public:
    // `service` names the Secret Service entry; `keyFilePath` is the fall-back file.
    // With `useSecretService` off, only the key file is used.
    UserKeySource(QString service, QString keyFilePath, bool useSecretService);

    // The key; created on first use.
    QCoro::Task<QByteArray> userKey();

private:
    QCoro::Task<std::optional<QByteArray>> _fromSecretService();

    QString _service;
    QString _keyFilePath;
    bool _useSecretService;
};

} // namespace velmora::secure_storage
