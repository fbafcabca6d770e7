#pragma once
// A real device through Qt Multimedia: QCamera into a fresh QMediaCaptureSession with a video
// sink for the preview and a QImageCapture for stills.

#include "camera_session.h"

#include <QCameraDevice>

#include <chrono>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QVideoSink;

namespace velmora::camera {

class QtCameraSession : public CameraSession {
    Q_OBJECT
public:
    QtCameraSession(const QCameraDevice &device, int level, int framesPerSecond, QObject *parent = nullptr);
    ~QtCameraSession() override;

    QCoro::Task<QSize> start() override;
    QCoro::Task<QImage> capture() override;
    void stop() override;

    // How long start and capture may take before they fail.
    static constexpr std::chrono::milliseconds kStartLimit{10000};
    static constexpr std::chrono::milliseconds kCaptureLimit{10000};

private:
    QCamera *m_camera;
    QMediaCaptureSession *m_session;
    QImageCapture *m_imageCapture;
    QVideoSink *m_sink;
    bool m_stopping = false;
};

} // namespace velmora::camera
