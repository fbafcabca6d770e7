#include "user_key.h"

#include "aead_protector.h"
#include "atomic_file.h"
#include "storage_location.h"

#include <qt6keychain/keychain.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace velmora::secure_storage {

namespace {

const QString keychainEntry = QStringLiteral("settings-key");

// A Secret Service that has not answered by then is taken as absent.
constexpr std::chrono::seconds keychainTimeout{10};

template <typename Job>
QCoro::Task<bool> runJob(Job *job)
{
    job->start();
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, keychainTimeout);
    co_return done.has_value();
}

} // namespace

QByteArray loadOrCreateKeyFile(const QString &path)
{
    QFile file(path);
    if (file.exists()) {
        // A key that is there but cannot be read must not be replaced: that would make the
        // settings sealed under it unreadable for good.
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("Cannot read the settings key file " + path.toStdString() + ": "
                                     + file.errorString().toStdString());
        const QByteArray key = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error("Cannot read the settings key file " + path.toStdString() + ": "
                                     + file.errorString().toStdString());
        if (key.size() == AeadProtector::keySize)
            return key;
        qWarning().noquote() << QStringLiteral("Settings key file %1 holds no valid key; making a new one.")
                                    .arg(path);
    }
    makeUserFolder(QFileInfo(path).path());
    const QByteArray key = AeadProtector::generateKey();
    writeFileAtomically(path, key);
    return key;
}

UserKeySource::UserKeySource(QString service, QString keyFilePath, bool useSecretService)
    : _service(std::move(service))
    , _keyFilePath(std::move(keyFilePath))
    , _useSecretService(useSecretService)
{
}

// The key source may be gone when a job answers (the store was shut down meanwhile), so the
// coroutines below keep copies of what they need and never touch members after a wait.
QCoro::Task<std::optional<QByteArray>> UserKeySource::_fromSecretService()
{
    const QString service = _service;
    const QString keyFilePath = _keyFilePath;
    auto read = std::make_unique<QKeychain::ReadPasswordJob>(service);
    read->setAutoDelete(false);
    read->setKey(keychainEntry);
    if (!co_await runJob(read.get()))
        co_return std::nullopt;
    if (read->error() == QKeychain::NoError && read->binaryData().size() == AeadProtector::keySize)
        co_return read->binaryData();
    if (read->error() != QKeychain::EntryNotFound)
        co_return std::nullopt;

    // The service answers but has no key yet. A key file from a run without the service
    // keeps serving, so the settings sealed under it stay readable.
    if (QFile::exists(keyFilePath))
        co_return loadOrCreateKeyFile(keyFilePath);
    const QByteArray key = AeadProtector::generateKey();
    auto write = std::make_unique<QKeychain::WritePasswordJob>(service);
    write->setAutoDelete(false);
    write->setKey(keychainEntry);
    write->setBinaryData(key);
    if (!co_await runJob(write.get()) || write->error() != QKeychain::NoError)
        co_return std::nullopt;
    co_return key;
}

QCoro::Task<QByteArray> UserKeySource::userKey()
{
    const QString keyFilePath = _keyFilePath;
    if (_useSecretService) {
        if (auto key = co_await _fromSecretService())
            co_return *key;
        qInfo().noquote()
            << QStringLiteral("No Secret Service answered; the settings key is kept in %1.")
                   .arg(keyFilePath);
    }
    co_return loadOrCreateKeyFile(keyFilePath);
}

} // namespace velmora::secure_storage
