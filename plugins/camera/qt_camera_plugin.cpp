#include "qt_camera_plugin.h"

#include "camera_config.h"
#include "frame_preview.h"
#include "device_backend.h"
#include "resolution_levels.h"
#include "test_pattern_session.h"

#include <QDebug>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLockFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <velmora/support/user_folders.h>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <map>
#include <variant>

namespace velmora::camera {

using plugins::CameraDevice;
using plugins::CameraLens;
using plugins::CameraOpenSettings;
using plugins::CameraPluginError;

namespace {

CameraPluginError unknownCamera(int cameraId)
{
    return CameraPluginError(QStringLiteral("unknownCamera"),
                             QStringLiteral("No open camera has the id %1.").arg(cameraId));
}

CameraPluginError pluginGone()
{
    return CameraPluginError(QStringLiteral("cameraDisposed"), QStringLiteral("The camera plugin was shut down."));
}

QString defaultPictureFolder()
{
    return folders::picturesFolder();
}

} // namespace

QtCameraPlugin::QtCameraPlugin(Options options, QObject *parent)
    : QObject(parent)
    , m_testPattern(options.testPattern.value_or(testPatternEnabledInSettings()))
    , m_systemCameras(options.systemCameras)
    , m_pictureFolder(options.pictureFolder.isEmpty() ? defaultPictureFolder() : options.pictureFolder)
{
    m_mark = QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    removeLeftPictures();
}

QtCameraPlugin::~QtCameraPlugin()
{
    for (CameraSession *s : std::as_const(m_sessions))
        s->stop();
    // The pictures of this run are of no more use: a delivered one went at once, a kept one
    // has its own copy in the outbox.
    if (m_markLock) {
        const QDir folder(m_pictureFolder);
        for (const QString &name : folder.entryList({QStringLiteral("CAP_%1_*.jpg").arg(m_mark)}, QDir::Files))
            QFile::remove(folder.filePath(name));
    }
}

namespace {

const QString kMarkLockPrefix = QStringLiteral(".desk-");
const QString kMarkLockSuffix = QStringLiteral(".lock");

QString markLockPath(const QDir &folder, const QString &mark)
{
    return folder.filePath(kMarkLockPrefix + mark + kMarkLockSuffix);
}

// A lock of `mark`'s desk, taken now: that desk has gone (or never held one). Nothing while
// it runs.
std::unique_ptr<QLockFile> lockOfGoneDesk(const QDir &folder, const QString &mark)
{
    auto lock = std::make_unique<QLockFile>(markLockPath(folder, mark));
    // Stale only when its process is gone, however long a desk runs.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    return nullptr;
}

} // namespace

void QtCameraPlugin::removeLeftPictures()
{
    // Pictures of patients left by a desk that has gone were never delivered (a delivered one
    // is deleted at once, a kept one has its own copy in the outbox): they go now. Those of a
    // desk that still runs stay: it may have one on screen. Pictures named before desks
    // marked theirs are left overs of an earlier version.
    const QDir folder(m_pictureFolder);
    if (!folder.exists())
        return;
    static const QRegularExpression marked(QStringLiteral("^CAP_([0-9a-f]{16})_"));
    std::map<QString, bool> goneByMark;
    const auto gone = [&](const QString &mark) {
        auto it = goneByMark.find(mark);
        if (it == goneByMark.end()) {
            // Held for the clean-up only, and let go at once (which removes the lock file).
            it = goneByMark.emplace(mark, lockOfGoneDesk(folder, mark) != nullptr).first;
        }
        return it->second;
    };
    for (const QString &name : folder.entryList({QStringLiteral("CAP_*.jpg")}, QDir::Files)) {
        const QRegularExpressionMatch match = marked.match(name);
        if (!match.hasMatch() || gone(match.captured(1)))
            QFile::remove(folder.filePath(name));
    }
    // Locks of desks gone that left no picture.
    for (const QString &name :
         folder.entryList({kMarkLockPrefix + QLatin1Char('*') + kMarkLockSuffix}, QDir::Files | QDir::Hidden)) {
        const QString mark = name.mid(kMarkLockPrefix.size(),
                                      name.size() - kMarkLockPrefix.size() - kMarkLockSuffix.size());
        gone(mark);
    }
}

void QtCameraPlugin::holdMark()
{
    if (m_markLock)
        return;
    // The folder is made by the first picture, not before: a desk that takes none makes none.
    QDir().mkpath(m_pictureFolder);
    QFile::setPermissions(m_pictureFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto lock = std::make_unique<QLockFile>(markLockPath(QDir(m_pictureFolder), m_mark));
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        m_markLock = std::move(lock);
    else
        qWarning().noquote() << QStringLiteral("The pictures' lock cannot be taken: %1").arg(m_pictureFolder);
}

QCoro::Task<QList<CameraDevice>> QtCameraPlugin::availableCameras()
{
    QList<CameraDevice> devices;
    if (m_testPattern)
        devices.append({QLatin1String(kTestPatternName), CameraLens::external, 0});
    if (m_systemCameras) {
        // Loading the device library and asking the system for its cameras takes tens of
        // milliseconds: on a worker, so the UI thread paints meanwhile.
        struct Listed {
            QList<CameraDevice> devices;
            QString error;
        };
        QFuture<Listed> listing = QtConcurrent::run([] {
            Listed result;
            if (DeviceBackend *backend = loadDeviceBackend(&result.error))
                result.devices = backend->list();
            return result;
        });
        const Listed listed = co_await listing;
        if (!listed.error.isEmpty())
            qWarning().noquote() << QStringLiteral("Camera devices unavailable: %1").arg(listed.error);
        devices.append(listed.devices);
    }
    co_return devices;
}

QCoro::Task<int> QtCameraPlugin::createCamera(CameraDevice device, CameraOpenSettings settings)
{
    const int level = std::clamp(settings.resolutionLevel, 0, kResolutionLevels - 1);
    CameraSession *created = nullptr;
    if (m_testPattern && device.name == QLatin1String(kTestPatternName)) {
        created = new TestPatternSession(level, settings.framesPerSecond, this);
    } else if (m_systemCameras) {
        QPointer<QtCameraPlugin> self(this);
        QFuture<DeviceBackend *> loading = QtConcurrent::run([] { return loadDeviceBackend(); });
        DeviceBackend *backend = co_await loading;
        if (!self)
            throw pluginGone();
        if (backend)
            created = backend->open(device.name, level, settings.framesPerSecond, this);
    }
    if (!created)
        throw CameraPluginError(QStringLiteral("cameraNotFound"),
                                QStringLiteral("No camera named \"%1\" is attached.").arg(device.name));

    const int cameraId = m_nextId++;
    m_sessions.insert(cameraId, created);
    connect(created, &CameraSession::faulted, this, [this, cameraId](const QString &description) {
        notify(cameraId, [&](plugins::CameraNoticeListener *l) { l->cameraFault(cameraId, description); });
    });
    connect(created, &CameraSession::stoppedUnexpectedly, this, [this, cameraId] {
        notify(cameraId, [&](plugins::CameraNoticeListener *l) { l->cameraClosing(cameraId); });
    });
    co_return cameraId;
}

QCoro::Task<> QtCameraPlugin::initializeCamera(int cameraId)
{
    QPointer<QtCameraPlugin> self(this);
    QPointer<CameraSession> opened(session(cameraId));
    if (!opened)
        throw unknownCamera(cameraId);
    if (opened->isRunning())
        co_return;
    const QSize size = co_await opened->start();
    if (!self)
        throw pluginGone();
    if (!opened || session(cameraId) != opened)
        throw CameraPluginError(QStringLiteral("cameraDisposed"),
                                QStringLiteral("The camera was closed while starting."));
    notify(cameraId, [&](plugins::CameraNoticeListener *l) { l->cameraReady(cameraId, size.width(), size.height()); });
}

QCoro::Task<QString> QtCameraPlugin::takePicture(int cameraId)
{
    QPointer<QtCameraPlugin> self(this);
    QPointer<CameraSession> opened(session(cameraId));
    if (!opened)
        throw unknownCamera(cameraId);
    if (!opened->isRunning())
        throw CameraPluginError(QStringLiteral("cameraNotRunning"), QStringLiteral("The camera has not been started."));
    const QImage image = co_await opened->capture();
    if (!self)
        throw pluginGone();
    // JPEG encoding of a large still takes tens of milliseconds: on a worker thread. A failure
    // there comes back as its CameraPluginError.
    holdMark();
    const QString folder = m_pictureFolder;
    const QString mark = m_mark;
    using Saved = std::variant<QString, CameraPluginError>;
    // Named: GCC 12 destroys a temporary awaited in a coroutine twice.
    QFuture<Saved> saving = QtConcurrent::run([folder, mark, image]() -> Saved {
        try {
            return savePicture(folder, mark, image);
        } catch (const CameraPluginError &e) {
            return e;
        }
    });
    const Saved saved = co_await saving;
    if (const auto *failure = std::get_if<CameraPluginError>(&saved))
        throw *failure;
    QString path = std::get<QString>(saved);
    co_return path;
}

QCoro::Task<> QtCameraPlugin::disposeCamera(int cameraId)
{
    CameraSession *closing = m_sessions.take(cameraId);
    if (!closing)
        throw unknownCamera(cameraId);
    closing->stop();
    // Later: an operation of this session may still be unwinding on the stack.
    closing->disconnect(this);
    closing->deleteLater();
    co_return;
}

QWidget *QtCameraPlugin::createPreview(int cameraId, QWidget *parent)
{
    CameraSession *opened = session(cameraId);
    return new FramePreview(opened ? opened->feed() : nullptr, parent);
}

void QtCameraPlugin::addNoticeListener(plugins::CameraNoticeListener *listener)
{
    if (listener && !m_listeners.contains(listener))
        m_listeners.append(listener);
}

void QtCameraPlugin::removeNoticeListener(plugins::CameraNoticeListener *listener)
{
    m_listeners.removeAll(listener);
}

CameraSession *QtCameraPlugin::session(int cameraId) const
{
    return m_sessions.value(cameraId, nullptr);
}

template<typename Notify>
void QtCameraPlugin::notify(int cameraId, Notify notifyOne)
{
    if (!m_sessions.contains(cameraId))
        return;
    // A listener may remove itself (or another) while being told.
    const QList<plugins::CameraNoticeListener *> listeners = m_listeners;
    for (plugins::CameraNoticeListener *listener : listeners) {
        if (m_listeners.contains(listener))
            notifyOne(listener);
    }
}

QString QtCameraPlugin::savePicture(const QString &pictureFolder, const QString &mark, const QImage &image)
{
    if (image.isNull())
        throw CameraPluginError(QStringLiteral("captureFailed"), QStringLiteral("The camera gave an empty picture."));
    // Pictures show patients: the folder, and our cache folders above it, are the owner's only.
    QDir folder(pictureFolder);
    if (!folders::makePrivateFolder(pictureFolder)) {
        throw CameraPluginError(QStringLiteral("saveFailed"),
                                QStringLiteral("Cannot create the picture folder %1.").arg(pictureFolder));
    }

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    QString path = folder.filePath(QStringLiteral("CAP_%1_%2.jpg").arg(mark, stamp));
    for (int n = 1; QFile::exists(path); ++n)
        path = folder.filePath(QStringLiteral("CAP_%1_%2_%3.jpg").arg(mark, stamp).arg(n));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw CameraPluginError(QStringLiteral("saveFailed"), file.errorString());
    // 0600 whatever the umask, before the picture gets its name.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Always JPEG, whatever the backend would have chosen: the upload sends it as image/jpeg.
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)) || !file.commit())
        throw CameraPluginError(QStringLiteral("saveFailed"), writer.error() != QImageWriter::UnknownError
                                                                  ? writer.errorString()
                                                                  : file.errorString());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

} // namespace velmora::camera
