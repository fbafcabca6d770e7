/*
 * Runs one camera through a capture session that sends live frames to a video sink and stills to
 * an image capture. The sink passes valid frames to the feed, which is also what the preview gets.
 * start() and capture() turn Qt's signals into one awaited result: handlers for success, error,
 * destruction and timeout settle the same Completion. isRunning() and m_stopping together decide
 * whether an error or a stop is reported to the owner or kept quiet.
 */
#include "qt_camera_session.h"

#include <velmora/support/completion.h>
#include "resolution_levels.h"

#include <velmora/plugins/camera_plugin.h>

#include <QCamera>
#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <memory>

namespace velmora::camera {

using plugins::CameraPluginError;

namespace {

// The format to open a device with for `level`; a null format when the device lists none.
QCameraFormat chooseCameraFormat(const QList<QCameraFormat> &formats, int level, int framesPerSecond)
{
    QList<FormatInfo> infos;
    infos.reserve(formats.size());
    for (const QCameraFormat &format : formats) {
        infos.append({format.resolution(), format.minFrameRate(), format.maxFrameRate(),
                      format.pixelFormat() == QVideoFrameFormat::Format_Jpeg});
    }
    // infos has one entry per format in the same order, so the index found there also fits
    // formats; -1, as for an empty list, becomes a null format.
    const int index = chooseFormatIndex(infos, level, framesPerSecond);
    return index < 0 ? QCameraFormat() : formats.at(index);
}

} // namespace

QtCameraSession::QtCameraSession(const QCameraDevice &device, int level, int framesPerSecond, QObject *parent)
    : CameraSession(parent)
    , m_camera(new QCamera(device, this))
    , m_session(new QMediaCaptureSession(this))
    , m_imageCapture(new QImageCapture(this))
    , m_sink(new QVideoSink(this))
{
    const QCameraFormat format = chooseCameraFormat(device.videoFormats(), level, framesPerSecond);
    if (!format.isNull())
        m_camera->setCameraFormat(format);
    m_imageCapture->setFileFormat(QImageCapture::JPEG);
    m_session->setCamera(m_camera);
    m_session->setImageCapture(m_imageCapture);
    m_session->setVideoSink(m_sink);

    // Frames come on the backend's own thread; the feed converts them on its worker and keeps
    // only the newest, so none of this work waits in the UI thread's queue.
    FrameFeed *frames = feed();
    // The direct connection runs this on the thread that emits the frame, so it captures the feed
    // and nothing else of the session.
    connect(
        m_sink, &QVideoSink::videoFrameChanged, frames,
        [frames](const QVideoFrame &frame) {
            if (frame.isValid())
                frames->offerMade([frame]() mutable { return frame.toImage(); });
        },
        Qt::DirectConnection);
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        // start() sets running before it starts the camera, so an error during the start is
        // emitted here too.
        if (error != QCamera::NoError && isRunning() && !m_stopping)
            emit faulted(text);
    });
    connect(m_camera, &QCamera::activeChanged, this, [this](bool active) {
        // stop(), the destructor and a failed start() set m_stopping or clear running before they
        // stop the camera, so what passes here is a stop this class did not ask for.
        if (!active && isRunning() && !m_stopping) {
            setRunning(false);
            emit stoppedUnexpectedly();
        }
    });
}

QtCameraSession::~QtCameraSession()
{
    m_stopping = true;
    m_camera->stop();
}

QCoro::Task<QSize> QtCameraSession::start()
{
    QPointer<QtCameraSession> self(this);
    Completion<QSize> started;
    // The handlers below hang on this object, which lives in the coroutine's frame: when start()
    // returns or throws, it dies and takes the connections and the pending timer with it.
    auto guard = std::make_unique<QObject>();

    // Running means frames arrive: the first one settles the start and tells its size.
    connect(m_sink, &QVideoSink::videoFrameChanged, guard.get(), [started](const QVideoFrame &frame) {
        if (frame.isValid())
            started.resolve(frame.size());
    });
    connect(m_camera, &QCamera::errorOccurred, guard.get(), [started](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError)
            started.reject(CameraPluginError(QStringLiteral("startFailed"), text));
    });
    connect(this, &QObject::destroyed, guard.get(), [started] {
        started.reject(CameraPluginError(QStringLiteral("cameraDisposed"),
                                         QStringLiteral("The camera was closed while starting.")));
    });
    QTimer::singleShot(kStartLimit, guard.get(), [started] {
        started.reject(
            CameraPluginError(QStringLiteral("timeout"), QStringLiteral("The camera delivered no picture in time.")));
    });

    setRunning(true);
    m_camera->start();
    QSize size;
    try {
        size = co_await started;
    } catch (...) {
        if (self) {
            // Cleared before the camera stops, or the activeChanged handler could report
            // stoppedUnexpectedly on top of the exception.
            setRunning(false);
            m_camera->stop();
        }
        throw;
    }
    if (!self)
        throw CameraPluginError(QStringLiteral("cameraDisposed"),
                                QStringLiteral("The camera was closed while starting."));
    co_return size;
}

QCoro::Task<QImage> QtCameraSession::capture()
{
    QPointer<QtCameraSession> self(this);
    if (!m_imageCapture->isAvailable()) {
        // Some backends offer no still capture; the live frame is the picture then.
        co_return feed()->latest();
    }

    Completion<QImage> shot;
    auto guard = std::make_unique<QObject>();
    auto preview = std::make_shared<QImage>();
    // Stays -1 until capture() below hands out an id; the handlers compare against it to skip
    // other requests. Shared, because they are connected before the id is known.
    auto requestId = std::make_shared<int>(-1);

    connect(m_imageCapture, &QImageCapture::imageCaptured, guard.get(),
            [preview, requestId](int id, const QImage &image) {
                if (id == *requestId)
                    *preview = image;
            });
    connect(m_imageCapture, &QImageCapture::imageAvailable, guard.get(),
            [shot, preview, requestId](int id, const QVideoFrame &frame) {
                if (id != *requestId)
                    return;
                // A full-resolution still takes a while to convert: not on the UI thread.
                const QImage fallback = *preview;
                // The continuation runs in the application object's thread and holds only copies,
                // so it needs neither the session nor the guard. A null conversion gives way to
                // the preview image, if one came for this request.
                QtConcurrent::run([frame]() mutable {
                    return frame.toImage();
                }).then(QCoreApplication::instance(), [shot, fallback](const QImage &image) {
                    shot.resolve(image.isNull() ? fallback : image);
                });
            });
    connect(m_imageCapture, &QImageCapture::errorOccurred, guard.get(),
            [shot, requestId](int id, QImageCapture::Error, const QString &text) {
                // An id of -1 names no request and is taken as a failure of this one too.
                if (id == *requestId || id == -1)
                    shot.reject(CameraPluginError(QStringLiteral("captureFailed"), text));
            });
    connect(this, &QObject::destroyed, guard.get(), [shot] {
        shot.reject(CameraPluginError(QStringLiteral("cameraDisposed"),
                                      QStringLiteral("The camera was closed while taking a picture.")));
    });
    // The clock starts here, before any wait for readiness: with the 10 s limit, 4 s spent getting
    // ready leave 6 s for the still. A preview that came in that time is returned when the full
    // still did not.
    QTimer::singleShot(kCaptureLimit, guard.get(), [shot, preview] {
        if (!preview->isNull())
            shot.resolve(*preview);
        else
            shot.reject(
                CameraPluginError(QStringLiteral("timeout"), QStringLiteral("The camera took no picture in time.")));
    });

    if (!m_imageCapture->isReadyForCapture()) {
        Completion<bool> ready;
        connect(m_imageCapture, &QImageCapture::readyForCaptureChanged, guard.get(), [ready](bool isReady) {
            if (isReady)
                ready.resolve(true);
        });
        connect(this, &QObject::destroyed, guard.get(), [ready] { ready.resolve(false); });
        QTimer::singleShot(kCaptureLimit, guard.get(), [ready] { ready.resolve(false); });
        // self is tested after the wait and before m_imageCapture is used again, as the session
        // may be deleted meanwhile.
        if (!co_await ready || !self)
            throw CameraPluginError(QStringLiteral("cameraNotReady"),
                                    QStringLiteral("The camera is not ready to take a picture."));
    }

    *requestId = m_imageCapture->capture();
    if (*requestId < 0)
        throw CameraPluginError(QStringLiteral("captureFailed"), m_imageCapture->errorString());
    // No member is used after this wait, so self needs no further check.
    QImage image = co_await shot;
    if (image.isNull())
        throw CameraPluginError(QStringLiteral("captureFailed"), QStringLiteral("The camera gave an empty picture."));
    co_return image;
}

void QtCameraSession::stop()
{
    // Set first, because stopping the camera can emit activeChanged. Nothing in this class sets it
    // back, so faults and closings stay unreported from now on.
    m_stopping = true;
    feed()->close();
    setRunning(false);
    m_camera->stop();
}

} // namespace velmora::camera
