/*
 * Plays a camera plugin from memory for tests. Each coroutine operation first records its call,
 * then awaits step(), which applies the latency, a planned hold and a planned failure in that
 * order, and then works on the shared state. A camera must be created, then initialized, before a
 * picture can be taken, and openCameras and runningCameras track how far each id has got. Notices
 * bypass step() and go straight to the registered listeners.
 */
#include "fake_camera_plugin.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace velmora::test {

using plugins::CameraPluginError;

FakeCameraPlugin::FakeCameraPlugin(int cameraCount, QObject *parent) : QObject(parent)
{
    setCameraCount(cameraCount);
}

FakeCameraPlugin::~FakeCameraPlugin() = default;

void FakeCameraPlugin::setCameraCount(int count)
{
    // Rebuilds the list, so changes a test made to single devices are lost; ids already open stay
    // open.
    devices.clear();
    for (int i = 0; i < count; ++i)
        devices.append({QStringLiteral("fake-camera-%1").arg(i), plugins::CameraLens::external, 0});
}

void FakeCameraPlugin::failNext(Op op, QString code, QString description)
{
    failNextWith(op, std::make_exception_ptr(CameraPluginError(std::move(code), std::move(description))));
}

void FakeCameraPlugin::failNextWith(Op op, std::exception_ptr error)
{
    // One plan per operation: planning a second failure before the first is used replaces it.
    m_failures[op] = std::move(error);
}

void FakeCameraPlugin::holdNext(Op op)
{
    m_holdNext.insert(op);
}

void FakeCameraPlugin::releaseHeld(Op op)
{
    // Also drops a hold that no call has reached yet, so the next call of `op` runs through; the
    // signal goes out only when a call was really waiting.
    m_holdNext.erase(op);
    if (m_held.erase(op))
        emit heldReleased();
}

bool FakeCameraPlugin::isHeld(Op op) const
{
    return m_held.count(op) > 0;
}

QCoro::Task<> FakeCameraPlugin::step(Op op)
{
    // The plugin may be destroyed while this coroutine is suspended, so after each wait members
    // are reached through the guarded pointer.
    QPointer<FakeCameraPlugin> self(this);
    if (latency.count() > 0)
        co_await QCoro::sleepFor(latency);
    if (self && self->m_holdNext.erase(op)) {
        self->m_held.insert(op);
        // heldReleased is shared by all operations and carries no Op, so a waiter wakes for
        // another operation's release too and must look again for its own entry.
        while (self && self->m_held.count(op))
            co_await qCoro(self.data(), &FakeCameraPlugin::heldReleased);
    }
    // Throwing here also ends the awaiting operation before it touches members of the destroyed
    // plugin.
    if (!self)
        throw CameraPluginError(QStringLiteral("pluginGone"), QStringLiteral("The fake camera plugin was destroyed."));
    auto failure = self->m_failures.find(op);
    if (failure != self->m_failures.end()) {
        // Copied and erased before the throw, so the failure strikes one call and the next one
        // succeeds.
        std::exception_ptr error = failure->second;
        self->m_failures.erase(failure);
        std::rethrow_exception(error);
    }
}

QCoro::Task<QList<plugins::CameraDevice>> FakeCameraPlugin::availableCameras()
{
    calls << QStringLiteral("list");
    co_await step(Op::list);
    // A copy: QCoro's co_return moves from whatever it is given, members included.
    co_return QList<plugins::CameraDevice>(devices);
}

QCoro::Task<int> FakeCameraPlugin::createCamera(plugins::CameraDevice device, plugins::CameraOpenSettings settings)
{
    calls << QStringLiteral("create %1 level %2").arg(device.name).arg(settings.resolutionLevel);
    co_await step(Op::create);
    // Checked after the wait, so a camera removed while the call was held counts as not found.
    if (!devices.contains(device))
        throw CameraPluginError(QStringLiteral("cameraNotFound"),
                                QStringLiteral("No such fake camera: %1").arg(device.name));
    int id = m_nextId++;
    if (reuseIds) {
        // Searches upwards from 1: with 1 and 3 open the new id is 2.
        for (id = 1; openCameras.contains(id);)
            ++id;
    }
    openCameras.insert(id);
    deviceOfCamera.insert(id, device.name);
    levelOfCamera.insert(id, settings.resolutionLevel);
    co_return id;
}

QCoro::Task<> FakeCameraPlugin::initializeCamera(int cameraId)
{
    calls << QStringLiteral("init %1").arg(cameraId);
    co_await step(Op::init);
    if (!openCameras.contains(cameraId))
        throw CameraPluginError(QStringLiteral("unknownCamera"),
                                QStringLiteral("Fake camera %1 is not open.").arg(cameraId));
    // Marked as running before the notice goes out, because listeners are called directly from
    // sendReady.
    runningCameras.insert(cameraId);
    if (sendReadyOnInit)
        sendReady(cameraId, previewSize.width(), previewSize.height());
}

QCoro::Task<QString> FakeCameraPlugin::takePicture(int cameraId)
{
    calls << QStringLiteral("capture %1").arg(cameraId);
    co_await step(Op::capture);
    if (!runningCameras.contains(cameraId))
        throw CameraPluginError(QStringLiteral("cameraNotRunning"),
                                QStringLiteral("Fake camera %1 is not running.").arg(cameraId));
    QImage picture(previewSize.toSize(), QImage::Format_RGB32);
    // The hue tells cameras apart: id 1 gives 70, id 2 gives 140, id 6 gives 420 % 360 = 60.
    picture.fill(QColor::fromHsv((cameraId * 70) % 360, 200, 200));
    // The painter is a temporary, so painting has ended before the image is saved.
    QPainter(&picture).drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("fake %1").arg(cameraId));
    const QString path = m_pictures.filePath(QStringLiteral("picture-%1.jpg").arg(++m_pictureCount));
    if (!picture.save(path, "JPG"))
        throw CameraPluginError(QStringLiteral("saveFailed"), QStringLiteral("Cannot write %1").arg(path));
    co_return path;
}

QCoro::Task<> FakeCameraPlugin::disposeCamera(int cameraId)
{
    calls << QStringLiteral("dispose %1").arg(cameraId);
    co_await step(Op::dispose);
    // A second dispose of the same id throws; a planned failure throws earlier, in step(), and
    // leaves the camera open.
    if (!openCameras.remove(cameraId))
        throw CameraPluginError(QStringLiteral("unknownCamera"),
                                QStringLiteral("Fake camera %1 is not open.").arg(cameraId));
    runningCameras.remove(cameraId);
}

QWidget *FakeCameraPlugin::createPreview(int cameraId, QWidget *parent)
{
    auto *preview = new QLabel(QStringLiteral("fake camera %1").arg(cameraId), parent);
    preview->setObjectName(QStringLiteral("fakeCameraPreview"));
    // Lets a test tell which camera the preview was made for.
    preview->setProperty("cameraId", cameraId);
    return preview;
}

void FakeCameraPlugin::addNoticeListener(plugins::CameraNoticeListener *listener)
{
    // Listeners are not owned and are kept once each, so a single removal is enough however often
    // one was added.
    if (!m_listeners.contains(listener))
        m_listeners.append(listener);
}

void FakeCameraPlugin::removeNoticeListener(plugins::CameraNoticeListener *listener)
{
    m_listeners.removeAll(listener);
}

void FakeCameraPlugin::sendReady(int cameraId, double width, double height)
{
    // Loops over a copy, so a listener may add or remove listeners while it is being told.
    for (auto *listener : QList(m_listeners))
        listener->cameraReady(cameraId, width, height);
}

void FakeCameraPlugin::sendClosing(int cameraId)
{
    for (auto *listener : QList(m_listeners))
        listener->cameraClosing(cameraId);
}

void FakeCameraPlugin::sendFault(int cameraId, const QString &description)
{
    for (auto *listener : QList(m_listeners))
        listener->cameraFault(cameraId, description);
}

} // namespace velmora::test
