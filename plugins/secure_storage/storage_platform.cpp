/*
 * Supplies the Linux store with its paths, its file access and a protector built from the keys
 * known so far. When an attempt fails for want of a key, recover() fetches that key through
 * _fetch() and reports that another attempt is worthwhile; other failures are final. Fetched
 * answers collect in m_known, which the next protector is built from. Fetches are serialised by
 * m_keyWork and the keyWorkFinished signal, and a key source that gives no answer ends in an
 * exception rather than in a missing key.
 */
#include "storage_platform.h"

#include "legacy_folders.h"
#include "posix_file_access.h"
#include "storage_location.h"
#include <velmora/support/on_worker.h>

#include <velmora/plugins/secure_storage_plugin.h>
#include <velmora/support/user_folders.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace velmora::secure_storage {

using plugins::SecureStorageError;
using store::KeySource;

namespace {

// The length is passed explicitly because a key is binary: a zero byte inside it must not end the
// copy.
store::Bytes toBytes(const QByteArray &b)
{
    return store::Bytes(b.constData(), size_t(b.size()));
}

// The Thai text tells the user that the settings are intact and to unlock the key store and try
// again. The separate error kind lets callers tell this from a damaged file.
[[noreturn]] void keyStoreDidNotAnswer(const QString &reason)
{
    throw SecureStorageError(QStringLiteral("ที่เก็บกุญแจของระบบไม่ตอบสนอง จึงยังเปิดการตั้งค่าที่บันทึกไว้ไม่ได้ "
                                            "การตั้งค่ายังอยู่ครบ ไม่ได้ถูกลบ กรุณาปลดล็อกที่เก็บกุญแจ "
                                            "แล้วลองใหม่อีกครั้ง (the system key store did not answer: %1)")
                                 .arg(reason)
                                 .toStdString(),
                             SecureStorageError::Kind::KeyStoreUnavailable);
}

} // namespace

std::unique_ptr<LinuxStoragePlatform> LinuxStoragePlatform::forCurrentUser(bool useSecretService)
{
    Options options;
    options.useSecretService = useSecretService;
    return forCurrentUser(std::move(options));
}

std::unique_ptr<LinuxStoragePlatform> LinuxStoragePlatform::forCurrentUser(Options options)
{
    const VersionNames names = runningExecutableVersionNames();
    const QString exe = runningExecutablePath();
    const QString configFolder = folders::configFolder();
    const QString dataFolder = folders::dataFolder();
    // Bring along the file and key of the earlier company folder (the Secret Service entry is
    // named by the product and stays as it is).
    const QString legacy = QString::fromLatin1(legacyCompanyName);
    // With no company name, or with the earlier one still in use, there is nothing to move from.
    // Otherwise the sealed file and its key file are moved together, since a file sealed with that
    // key cannot be opened without it.
    if (names.companyName && *names.companyName != legacy) {
        const QString oldConfig = productFolder(userConfigFolder(), legacy, names.productName, exe);
        const QString oldData = productFolder(userDataFolder(), legacy, names.productName, exe);
        moveLegacyFiles(
            {{oldConfig + u'/' + QLatin1String(fileName), configFolder + u'/' + QLatin1String(fileName)},
             {oldData + u'/' + QLatin1String(keyFileName), dataFolder + u'/' + QLatin1String(keyFileName)}});
    }
    // The last part of the config folder also names the Secret Service entry: ".../Acme/Notes"
    // gives "Notes". A change to that part makes the lookup miss the stored key.
    return std::make_unique<LinuxStoragePlatform>(configFolder + u'/' + QLatin1String(fileName),
                                                  dataFolder + u'/' + QLatin1String(keyFileName),
                                                  QFileInfo(configFolder).fileName(), std::move(options));
}

// The default file access is built from m_filePath, not from the parameter, which has been moved
// from by then. This relies on m_filePath being declared before m_fileAccess.
LinuxStoragePlatform::LinuxStoragePlatform(QString filePath, QString keyFilePath, QString service, Options options)
    : m_filePath(std::move(filePath))
    , m_keyFilePath(std::move(keyFilePath))
    , m_secretService(std::move(service), options.keyTimeout)
    , m_useSecretService(options.useSecretService)
    , m_fileAccess(options.fileAccess
                       ? std::move(options.fileAccess)
                       : std::make_shared<store::PosixFileAccess>(QFile::encodeName(m_filePath).toStdString()))
{
}

// m_newFileSource needs no reset here: it is set only together with a found key, and those entries
// stay.
void LinuxStoragePlatform::beginOperation()
{
    // What a source answered about a missing key serves one operation only.
    std::erase_if(m_known, [](const auto &entry) { return !entry.second; });
}

// Built anew for each attempt, so that a key fetched by recover() reaches the next one.
std::shared_ptr<store::DataProtector> LinuxStoragePlatform::protectorForAttempt()
{
    return std::make_shared<store::SealedProtector>(m_known, m_newFileSource);
}

// The failure is rethrown to learn its type. A KeyNeeded carries the source to ask, or none when a
// new file still has to choose one. The fetch waits until after the handler because co_await is
// not allowed inside a catch block.
QCoro::Task<bool> LinuxStoragePlatform::recover(std::exception_ptr failure)
{
    std::optional<KeySource> needed;
    try {
        std::rethrow_exception(failure);
    } catch (const store::KeyNeeded &need) {
        needed = need.source;
    } catch (...) {
        co_return false;
    }
    QCoro::Task<bool> fetched = _fetch(needed);
    const bool again = co_await fetched;
    co_return again;
}

// One key fetch at a time: two operations that both find no key must not make two keys.
QCoro::Task<bool> LinuxStoragePlatform::_fetch(std::optional<KeySource> needed)
{
    const QPointer<LinuxStoragePlatform> self(this);
    // A loop, not a single wait: several operations may wake on one signal, and one resumed
    // earlier may have set the flag again.
    while (m_keyWork) {
        auto finished = qCoro(this, &LinuxStoragePlatform::keyWorkFinished);
        co_await finished;
        // The object may have been destroyed during the wait, so no member may be touched before
        // this test.
        if (!self)
            throw SecureStorageError("The settings store was shut down");
    }
    // Another operation may have fetched it meanwhile.
    if (needed ? m_known.contains(*needed) : m_newFileSource && m_known.contains(*m_newFileSource))
        co_return true;

    // Nothing suspends between the last test of the flag and this line, so two calls on the same
    // thread cannot both get past it.
    m_keyWork = true;
    // Local copies let the work below run across suspensions without touching members; `self` is
    // tested again before they are used.
    const SecretServiceKey secretService = m_secretService;
    const QString keyFilePath = m_keyFilePath;
    const bool useSecretService = m_useSecretService;
    KeyAnswer answer;
    KeySource source = needed.value_or(KeySource::SecretService);
    // Kept for later instead of thrown at once: the flag must be cleared and the signal sent on
    // failure too, or waiting operations would wait forever.
    std::exception_ptr failure;
    try {
        if (!needed) {
            // A new file: the key file serves only a session with no Secret Service at all.
            // The choice is recorded in the file and kept from then on.
            bool hasService = false;
            // A bus that does not answer is not the same as no service. Falling back to the key
            // file here would tie the new file to the wrong source.
            try {
                if (useSecretService) {
                    QCoro::Task<bool> exists = secretService.exists();
                    hasService = co_await exists;
                }
            } catch (const std::exception &e) {
                keyStoreDidNotAnswer(QString::fromUtf8(e.what()));
            }
            source = hasService ? KeySource::SecretService : KeySource::KeyFile;
            if (source == KeySource::SecretService) {
                QCoro::Task<KeyAnswer> read = secretService.read();
                answer = co_await read;
                // Only a clear "no key" leads to a new one. A locked or silent service may still
                // hold the key that existing data depends on.
                if (answer.kind == KeyAnswer::Kind::Absent) {
                    QCoro::Task<KeyAnswer> created = secretService.create();
                    answer = co_await created;
                }
            } else {
                // The lambda writes into `answer` by reference; it lives in this coroutine's
                // frame, which stays suspended until the worker is done.
                QCoro::Task<> loaded = onWorker(*QThreadPool::globalInstance(),
                                                [&answer, keyFilePath] { answer = loadOrCreateKeyFile(keyFilePath); });
                co_await loaded;
            }
        } else if (source == KeySource::SecretService) {
            QCoro::Task<KeyAnswer> read = secretService.read();
            answer = co_await read;
        } else if (source == KeySource::EarlierSecretService) {
            QCoro::Task<KeyAnswer> read = secretService.readEarlier();
            answer = co_await read;
        } else {
            // The key file is file work too: it stays off the UI thread.
            QCoro::Task<> read = onWorker(*QThreadPool::globalInstance(),
                                          [&answer, keyFilePath] { answer = readKeyFile(keyFilePath); });
            co_await read;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw SecureStorageError("The settings store was shut down");
    m_keyWork = false;
    emit keyWorkFinished();
    if (failure)
        std::rethrow_exception(failure);

    switch (answer.kind) {
    case KeyAnswer::Kind::Found:
        m_known[source] = toBytes(answer.key);
        // Later new files reuse this source without asking again, as the test before the fetch
        // finds both it and its key.
        if (!needed)
            m_newFileSource = source;
        break;
    case KeyAnswer::Kind::Absent:
        // Reached only for a source asked by name, as the new-file path ends in Found or
        // Unavailable. The empty entry records "asked, holds none", which differs from no entry at
        // all.
        m_known[source] = std::nullopt;
        break;
    case KeyAnswer::Kind::Unavailable:
        keyStoreDidNotAnswer(answer.reason);
    }
    co_return true;
}

} // namespace velmora::secure_storage
