#pragma once
// A camera drawn in code: colour bars, a moving ball, a clock and a frame counter. It lets
// the demo and the tests run the whole camera path on a machine without a camera.

#include "camera_session.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <memory>

namespace velmora::camera {

inline constexpr char kTestPatternName[] = "velmora-test-pattern";

class TestPatternSession : public CameraSession {
    Q_OBJECT
public:
    // The test pattern's resolutions, one per level, smallest first.
    static QSize resolutionForLevel(int level);

    TestPatternSession(int level, int framesPerSecond, QObject *parent = nullptr);

    QCoro::Task<QSize> start() override;
    QCoro::Task<QImage> capture() override;
    void stop() override;

    // Draws the picture of frame `frameNumber`, `elapsedMs` after the start.
    static QImage render(QSize size, qint64 frameNumber, qint64 elapsedMs);

    // Every live frame carries its number and the moment it was made (now()), so that the
    // preview's delay can be measured; 0 and -1 when the image carries none.
    static qint64 now();
    static qint64 birthOf(const QImage &frame);
    static qint64 numberOf(const QImage &frame);

private:
    void nextFrame();

    QSize m_size;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_frameNumber = 0;
    std::shared_ptr<std::atomic_bool> m_drawing = std::make_shared<std::atomic_bool>(false);
};

} // namespace velmora::camera
