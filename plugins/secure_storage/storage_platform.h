#pragma once
// What differs between systems: where the store's file lives, how it is reached and how its
// bytes are protected. The store's core runs on a worker thread with what the platform hands it
// for one attempt; anything that needs the UI thread's event loop (asking the Secret Service)
// happens between attempts.

#include "settings_core.h"
#ifndef _WIN32
#include "sealed_protector.h"
#include "user_key.h"
#endif

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>

namespace velmora::secure_storage {

class StoragePlatform {
public:
    virtual ~StoragePlatform() = default;
    // Full path of the store's file.
    virtual QString filePath() const = 0;
    // Called before the first attempt of each operation.
    virtual void beginOperation() {}
    // The file and the protector for one attempt, made on the UI thread and used on the worker.
    virtual std::shared_ptr<store::FileAccess> fileAccess() = 0;
    virtual std::shared_ptr<store::DataProtector> protectorForAttempt() = 0;
    // An attempt failed with `failure`. True when the platform fetched what was missing and
    // another attempt may succeed; false when the failure is final. May throw
    // plugins::SecureStorageError itself (a key store that does not answer).
    virtual QCoro::Task<bool> recover(std::exception_ptr failure) = 0;
};

#ifndef _WIN32
class LinuxStoragePlatform : public QObject, public StoragePlatform {
    Q_OBJECT
public:
    static constexpr const char *fileName = "secure_storage.dat";
    static constexpr const char *keyFileName = "secure_storage.key";

    struct Options {
        // Off: a new file is sealed with the key file even where a Secret Service runs. A file
        // that says it was sealed with the Secret Service's key still asks the service.
        bool useSecretService = true;
        // A Secret Service that has not answered by then is not at hand (never taken as empty).
        std::chrono::milliseconds keyTimeout{10000};
        // Reaches the file at the store's path; tests put a seam here.
        std::shared_ptr<store::FileAccess> fileAccess;
    };

    // The file in the config folder, the key file in the data folder, both below the company
    // and product folders named from the running executable's version record.
    static std::unique_ptr<LinuxStoragePlatform> forCurrentUser(Options options);
    static std::unique_ptr<LinuxStoragePlatform> forCurrentUser(bool useSecretService = true);

    // `service` names the Secret Service entry.
    LinuxStoragePlatform(QString filePath, QString keyFilePath, QString service, Options options);

    QString filePath() const override { return m_filePath; }
    const QString &keyFilePath() const { return m_keyFilePath; }
    std::shared_ptr<store::FileAccess> fileAccess() override { return m_fileAccess; }
    void beginOperation() override;
    std::shared_ptr<store::DataProtector> protectorForAttempt() override;
    QCoro::Task<bool> recover(std::exception_ptr failure) override;

signals:
    void keyWorkFinished();

private:
    QCoro::Task<bool> _fetch(std::optional<store::KeySource> needed);

    QString m_filePath;
    QString m_keyFilePath;
    SecretServiceKey m_secretService;
    bool m_useSecretService;
    std::shared_ptr<store::FileAccess> m_fileAccess;
    // Only keys that were found stay known for the whole run; that a source holds no key is
    // known until the next operation begins.
    store::KnownKeys m_known;
    std::optional<store::KeySource> m_newFileSource;
    bool m_keyWork = false;
};
#endif

} // namespace velmora::secure_storage
