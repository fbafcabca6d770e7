#include "desk/upload_outbox.h"

#include "desk/upload_client.h"
#include "support/errors.h"

#include <velmora/support/user_folders.h>

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QPointer>
#include <QSysInfo>
#include <QThreadPool>

#include <velmora/support/on_worker.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <memory>

namespace velmora {

namespace {

constexpr char kMagic[] = "velmora-outbox";
constexpr quint32 kVersion = 1;
const QString kSuffix = QStringLiteral(".upload");
const QString kLockSuffix = QStringLiteral(".lock");

// Whether the process `pid` of this machine runs.
bool processRuns(qint64 pid)
{
    if (pid <= 0)
        return false;
#if defined(Q_OS_UNIX)
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#elif defined(Q_OS_WIN)
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
#else
    return true;
#endif
}

} // namespace

// ---- the request -----------------------------------------------------------------------

MultipartForm UploadRequest::form(const QString &apiKey) const
{
    MultipartForm f(boundary);
    for (const auto &[name, value] : fields)
        f.addField(name, value);
    f.addField(QStringLiteral("API_KEY"), apiKey);
    f.addFile(QStringLiteral("file"), fileName, "image/jpeg", picture);
    return f;
}

QByteArray UploadRequest::serialize() const
{
    QByteArray bytes;
    bytes.reserve(picture.size() + 4096);
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out.writeRawData(kMagic, sizeof kMagic);
    out << kVersion << id << boundary << quint32(fields.size());
    for (const auto &[name, value] : fields)
        out << name << value;
    out << fileName << picture;
    return bytes;
}

UploadRequest UploadRequest::deserialize(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    char magic[sizeof kMagic] = {};
    quint32 version = 0, count = 0;
    UploadRequest r;
    if (in.readRawData(magic, sizeof magic) != int(sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
        throw FormatException(QStringLiteral("not an outbox entry"));
    in >> version >> r.id >> r.boundary >> count;
    if (version != kVersion || in.status() != QDataStream::Ok || count > 64)
        throw FormatException(QStringLiteral("an outbox entry of an unknown version or damaged"));
    for (quint32 i = 0; i < count; ++i) {
        QString name, value;
        in >> name >> value;
        r.fields.append({name, value});
    }
    in >> r.fileName >> r.picture;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        throw FormatException(QStringLiteral("a damaged outbox entry"));
    return r;
}

// ---- the outbox ------------------------------------------------------------------------

UploadOutbox::UploadOutbox(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder))
{
    // Temporary files of writes cut short by a crash hold no whole request. A write still
    // going on in another desk holds its entry's lock, and its file stays.
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.tmp")}, QDir::Files)) {
        const qsizetype end = name.indexOf(kSuffix + QLatin1Char('.'));
        if (end <= 0)
            continue;
        if (std::shared_ptr<QLockFile> lock = tryLock(m_folder, name.left(end)))
            QFile::remove(dir.filePath(name));
    }
}

UploadOutbox::~UploadOutbox() = default;

QString UploadOutbox::defaultFolder()
{
    return folders::outboxFolder();
}

int UploadOutbox::takeOver(const QString &earlierFolder)
{
    const QDir from(earlierFolder);
    if (!from.exists() || QDir::cleanPath(from.absolutePath()) == QDir::cleanPath(QDir(m_folder).absolutePath()))
        return 0;
    const QStringList names = from.entryList(
        {QLatin1Char('*') + kSuffix, QLatin1Char('*') + kSuffix + QStringLiteral(".damaged")}, QDir::Files,
        QDir::Time | QDir::Reversed);
    int moved = 0;
    for (const QString &name : names) {
        const QString entry = name.left(name.indexOf(kSuffix));
        const std::shared_ptr<QLockFile> lock = tryLock(earlierFolder, entry);
        const QString to = QDir(m_folder).filePath(name);
        if (!lock || QFileInfo::exists(to)) {
            qWarning().noquote()
                << QStringLiteral("An outbox entry stays in its earlier folder for now: %1").arg(from.filePath(name));
            continue;
        }
        ensureFolder();
        // rename(2) keeps the file whole and its time (the order of sending); both folders lie in
        // the user's data folder.
        if (!QFile::rename(from.filePath(name), to)) {
            qWarning().noquote()
                << QStringLiteral("An outbox entry cannot be moved and stays: %1").arg(from.filePath(name));
            continue;
        }
        ++moved;
    }
#ifdef Q_OS_UNIX
    if (moved > 0) {
        // The renames themselves must reach the disk.
        for (const QString &folder : {m_folder, earlierFolder}) {
            const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::fsync(fd);
                ::close(fd);
            }
        }
    }
#endif
    // Leftovers of writes cut short there hold no whole request (as in the constructor).
    for (const QString &name : from.entryList({QStringLiteral("*.tmp")}, QDir::Files)) {
        const qsizetype end = name.indexOf(kSuffix + QLatin1Char('.'));
        if (end > 0 && tryLock(earlierFolder, name.left(end)))
            QFile::remove(from.filePath(name));
    }
    if (moved > 0)
        emit changed();
    return moved;
}

QString UploadOutbox::pathOf(const QString &entry) const
{
    return QDir(m_folder).filePath(entry + kSuffix);
}

std::shared_ptr<QLockFile> UploadOutbox::tryLock(const QString &folder, const QString &entry)
{
    const QString path = QDir(folder).filePath(entry + kLockSuffix);
    auto lock = std::make_shared<QLockFile>(path);
    // Stale only when its process is gone: a send may take minutes on a slow link.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    // A lock that names no process (its writing was cut short by a crash or a power cut)
    // would hold its entry for ever. It is taken over once it is too old to be one being made
    // right now; a live holder keeps it even so, as the removal needs the holder's own lock
    // of the file too.
    qint64 pid = 0;
    QString host, application;
    if (lock->error() == QLockFile::LockFailedError && !lock->getLockInfo(&pid, &host, &application)
        && QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) > 10 && lock->removeStaleLockFile()
        && lock->tryLock(0))
        return lock;
    return nullptr;
}

QCoro::Task<bool> UploadOutbox::claim(QString entry)
{
    if (m_locks.count(entry))
        co_return false; // this desk is sending it
    // The desk that sent an entry removes its file before it lets go of the lock, so a lock taken
    // on an entry whose file is gone is given back at once: no lock file outlives its entry.
    const QPointer<UploadOutbox> self(this);
    QCoro::Task<std::shared_ptr<QLockFile>> locking = onWorker(
        *QThreadPool::globalInstance(),
        [folder = m_folder, entry, path = pathOf(entry)]() -> std::shared_ptr<QLockFile> {
            std::shared_ptr<QLockFile> lock = tryLock(folder, entry);
            if (lock && !QFileInfo::exists(path))
                return nullptr;
            return lock;
        });
    std::shared_ptr<QLockFile> lock = co_await locking;
    if (!lock || !self)
        co_return false; // an outbox gone meanwhile takes its lock with it
    m_locks[entry] = std::move(lock);
    co_return true;
}

void UploadOutbox::unlock(const QString &entry)
{
    // Unlocking deletes the lock file.
    m_locks.erase(entry);
}

qsizetype UploadOutbox::waitingCount() const
{
    const QDir dir(m_folder);
    qsizetype waiting = 0;
    for (const QString &entry : entries()) {
        // The lock of an entry this desk's resend is sending, or none at all: it waits.
        const QString lockPath = dir.filePath(entry + kLockSuffix);
        if (m_locks.count(entry) || !QFileInfo::exists(lockPath)) {
            ++waiting;
            continue;
        }
        // Someone else's lock: another desk sends the entry while its process runs (another
        // host's lock is taken for a live one). A lock that names no process, or one whose
        // process has gone, is left over; the entry waits for whoever takes the lock over.
        QLockFile lock(lockPath);
        qint64 pid = 0;
        QString host, application;
        if (!lock.getLockInfo(&pid, &host, &application)) {
            ++waiting;
            continue;
        }
        const bool thisMachine = host.isEmpty() || host == QSysInfo::machineHostName();
        if (thisMachine && !processRuns(pid))
            ++waiting;
    }
    return waiting;
}

void UploadOutbox::ensureFolder() const
{
    // Requests carry patients' names and photos: the folder and those above it up to the
    // user's data folder are the owner's only.
    folders::makePrivateFolder(m_folder);
}

QString UploadOutbox::writeDurably(const QString &path, const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
    const auto failed = [&](const char *what) {
        const QString text = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                          QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temporary.constData());
        return text;
    };
    // 0600 whatever the umask (it can only take bits away).
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed("create");
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return failed("write");
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        ::close(fd);
        return failed("flush");
    }
    if (::close(fd) != 0)
        return failed("close");
    if (::rename(temporary.constData(), target.constData()) != 0)
        return failed("rename");
    // The rename itself must reach the disk too.
    const int dirFd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return QString();
#else
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return QString();
#endif
}

QCoro::Task<QString> UploadOutbox::put(UploadRequest request, bool held)
{
    ensureFolder();
    const QString entry = QString::fromLatin1(request.id.toUtf8().toHex()) + QLatin1Char('-')
                          + QString::number(QRandomGenerator::global()->generate64(), 16);
    const QString path = pathOf(entry);
    // Held before the file appears: the rename happens on the worker, and a resend of this
    // desk listing the folder meanwhile must not take it. The worker locks the entry before
    // it writes, so that no other desk sends it or takes its temporary file for a leftover.
    if (held)
        m_held.insert(entry);
    struct Written {
        QString error;
        std::shared_ptr<QLockFile> lock; // kept for a held entry
    };
    // Locking, encoding and writing all happen off this thread: each one is flushed to the
    // disk, and the picture may be megabytes.
    const QPointer<UploadOutbox> self(this);
    QCoro::Task<std::shared_ptr<Written>> writing = onWorker(
        *QThreadPool::globalInstance(), [request = std::move(request), path, folder = m_folder, entry, held]() {
            auto written = std::make_shared<Written>();
            std::shared_ptr<QLockFile> lock = tryLock(folder, entry);
            if (!lock) {
                written->error = QStringLiteral("the entry cannot be locked");
                return written;
            }
            written->error = writeDurably(path, request.serialize());
            if (held && written->error.isEmpty())
                written->lock = std::move(lock);
            return written;
        });
    std::shared_ptr<Written> written = co_await writing;
    if (!self) {
        // The outbox went meanwhile (the desk is closing): what was written stays for the
        // next start, and the lock of a held entry goes with `written`.
        if (!written->error.isEmpty())
            throw UploadException(("the outbox cannot be written: " + written->error).toStdString());
        co_return entry;
    }
    if (!written->error.isEmpty()) {
        m_held.remove(entry);
        throw UploadException(("the outbox cannot be written: " + written->error).toStdString());
    }
    if (held)
        m_locks[entry] = std::move(written->lock);
    emit changed();
    co_return entry;
}

QCoro::Task<std::optional<UploadRequest>> UploadOutbox::read(QString entry) const
{
    struct Loaded {
        std::optional<UploadRequest> request;
        QString damage;
    };
    const QString path = pathOf(entry);
    // Nothing of the outbox after the wait: it may be gone by then.
    QCoro::Task<std::shared_ptr<Loaded>> reading = onWorker(*QThreadPool::globalInstance(), [path]() {
        auto loaded = std::make_shared<Loaded>();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return loaded;
        try {
            loaded->request = UploadRequest::deserialize(file.readAll());
        } catch (const VelmoraError &e) {
            loaded->damage = e.message();
        }
        return loaded;
    });
    std::shared_ptr<Loaded> loaded = co_await reading;
    if (!loaded->damage.isEmpty()) {
        // Kept for whoever looks after the desk; it is no longer retried.
        QFile::rename(path, path + QStringLiteral(".damaged"));
        qWarning().noquote()
            << QStringLiteral("An outbox entry is damaged (%1) and was set aside: %2").arg(loaded->damage, path);
    }
    std::optional<UploadRequest> request = std::move(loaded->request);
    co_return request;
}

void UploadOutbox::release(const QString &entry)
{
    m_held.remove(entry);
    unlock(entry);
    emit changed();
}

void UploadOutbox::remove(const QString &entry)
{
    // The file goes first: a desk that takes the lock next finds nothing to send.
    QFile::remove(pathOf(entry));
    m_held.remove(entry);
    unlock(entry);
    emit changed();
}

QStringList UploadOutbox::entries() const
{
    const QDir dir(m_folder);
    QFileInfoList files = dir.entryInfoList({QLatin1Char('*') + kSuffix}, QDir::Files);
    std::stable_sort(files.begin(), files.end(),
                     [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    QStringList names;
    for (const QFileInfo &f : files) {
        if (!m_held.contains(f.completeBaseName()))
            names << f.completeBaseName();
    }
    return names;
}

} // namespace velmora
