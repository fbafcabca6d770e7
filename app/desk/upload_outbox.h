#pragma once
// Authentication requests being sent or that did not arrive, kept on disk until the service
// takes them.
//
// One file per request in a folder of the user's data folder, owner-only. A file is written
// to a temporary name, flushed to the disk and renamed over its final name, so a crash or a
// power cut at any moment leaves either the whole request or none of it. The writing and
// reading happen on a worker thread: a picture of several megabytes must not stall the
// screen.
//
// Several desks of the same user (or a desk and its resend at start) may share the folder.
// An entry is sent by one of them at a time: whoever writes or sends it holds a lock file
// beside it ("<entry>.lock"), and an entry whose lock is held elsewhere is left alone. A lock
// left by a process that no longer runs is stale and taken over, and so is one that names no
// process (cut short by a power cut) once it is a few seconds old; a live holder's lock never
// goes stale with age, as a send over a slow link may take long.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class QLockFile;

namespace velmora {

class MultipartForm;

// One authentication request as it was assembled: the same id, boundary, fields and picture
// give the same bytes on every send. The API key is not part of it (it is not kept on disk);
// it goes in at the moment of sending.
struct UploadRequest {
    QString id;
    QByteArray boundary;
    QList<std::pair<QString, QString>> fields; // the text parts before "API_KEY", in order
    QString fileName;
    QByteArray picture;

    // The form to post: the fields, then "API_KEY", then the picture as the part "file".
    MultipartForm form(const QString &apiKey) const;

    QByteArray serialize() const;
    // Throws FormatException for bytes that are not a whole request.
    static UploadRequest deserialize(const QByteArray &bytes);
};

class UploadOutbox : public QObject {
    Q_OBJECT
public:
    // `folder` is made owner-only when first needed.
    explicit UploadOutbox(QString folder, QObject *parent = nullptr);
    ~UploadOutbox() override;

    const QString &folder() const { return m_folder; }
    // "outbox" in the user's data folder (user_folders.h).
    static QString defaultFolder();

    // Moves the entries of an earlier outbox folder into this one (at start, before anything
    // is sent). Each moves under its lock, so that an entry that a desk of an earlier release
    // is sending right now stays with it (and moves at a later start); entries set aside as
    // damaged move too, and nothing here is overwritten. Blocking. Gives how many moved.
    int takeOver(const QString &earlierFolder);

    // Writes the request durably and gives the name of its entry; completes once it is on
    // the disk. Throws UploadException when it cannot be written. The entry is locked while
    // it is written. A `held` entry is being sent by its writer: it stays locked, and is left
    // out of entries() (so no resend of this desk takes it too), until release() or remove().
    // After a crash the entry is an ordinary one at the next start.
    QCoro::Task<QString> put(UploadRequest request, bool held = false);
    // Locks `entry` for sending it; false when another desk (or this one) is sending it.
    // The lock is made on a worker thread: it is flushed to the disk.
    QCoro::Task<bool> claim(QString entry);
    // The sender is done with a held or claimed entry and leaves it to the resends.
    void release(const QString &entry);
    // The request kept in `entry`; nothing when there is none. An unreadable entry is set
    // aside under a ".damaged" name (and reported on the console) rather than deleted.
    QCoro::Task<std::optional<UploadRequest>> read(QString entry) const;
    // Deletes the entry (the picture copy goes with it) and its lock.
    void remove(const QString &entry);

    // The entries kept and not held, oldest first. Leftovers of a write that never finished are not
    // entries (and are cleared when the outbox is made).
    QStringList entries() const;
    qsizetype size() const { return entries().size(); }
    // How many entries wait to be sent: the entries, less those another desk is sending right
    // now (their lock is held by a process that runs). Reads the folder and the locks only.
    qsizetype waitingCount() const;

    // The durable write itself: temporary file (0600), flushed, renamed, folder flushed.
    // Blocking; the outbox runs it on a worker thread. Returns an error text, empty on success.
    static QString writeDurably(const QString &path, const QByteArray &bytes);

signals:
    void changed();

private:
    QString pathOf(const QString &entry) const;
    void ensureFolder() const;
    // A lock of `entry` in `folder` taken now, or nothing when it is held (by another process
    // too). Blocking: the lock file is flushed to the disk.
    static std::shared_ptr<QLockFile> tryLock(const QString &folder, const QString &entry);
    void unlock(const QString &entry);

    QString m_folder;
    QSet<QString> m_held;
    std::map<QString, std::shared_ptr<QLockFile>> m_locks;
};

} // namespace velmora
