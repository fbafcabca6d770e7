#pragma once
// One opened camera: a device (or the test pattern) from start to stop.
//
// A session is made fresh for every opening and never reused, so nothing of an earlier
// capture (a stalled video output, a half-finished still) can leak into the next one.

#include "frame_preview.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <qcoro/qcorotask.h>

namespace velmora::camera {

class CameraSession : public QObject {
    Q_OBJECT
public:
    explicit CameraSession(QObject *parent = nullptr);

    FrameFeed *feed() const { return m_feed; }
    bool isRunning() const { return m_running; }

    // Starts delivering frames and gives their size. Throws plugins::CameraPluginError.
    virtual QCoro::Task<QSize> start() = 0;
    // One still picture at the session's resolution. Throws plugins::CameraPluginError.
    virtual QCoro::Task<QImage> capture() = 0;
    // Stops at once; no signal is emitted afterwards.
    virtual void stop() = 0;

signals:
    // The device stopped without stop() being called.
    void stoppedUnexpectedly();
    // The device reported an error while running.
    void faulted(const QString &description);

protected:
    void setRunning(bool running) { m_running = running; }

private:
    FrameFeed *m_feed;
    bool m_running = false;
};

} // namespace velmora::camera
