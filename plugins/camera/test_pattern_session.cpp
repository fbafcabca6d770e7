/*
 * Produces synthetic camera frames. Each timer tick numbers and times a frame on the session's
 * side, then a pool thread paints it with render() and offers it to the feed. Stills from
 * capture() are painted by the same render(), also on a pool thread. The workers get copies of the
 * size, number and time and do not touch the session object; live drawing shares one atomic flag
 * with it. start() sets the clock going before the first frame, because nextFrame() reads it.
 */
#include "test_pattern_session.h"

#include "resolution_levels.h"

#include <QDateTime>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora::camera {

QSize TestPatternSession::resolutionForLevel(int level)
{
    static constexpr std::array<QSize, kResolutionLevels> sizes{QSize(320, 240),  QSize(640, 480),   QSize(800, 600),
                                                                QSize(1280, 720), QSize(1920, 1080), QSize(2560, 1440)};
    // An out-of-range level is pulled to the nearest end, so -1 gives 320x240. If
    // kResolutionLevels grows, sizes must be added here too, or the new slots hold invalid default
    // QSize values.
    return sizes.at(std::size_t(std::clamp(level, 0, kResolutionLevels - 1)));
}

TestPatternSession::TestPatternSession(int level, int framesPerSecond, QObject *parent)
    : CameraSession(parent)
    , m_size(resolutionForLevel(level))
{
    // The lower bound keeps the division from hitting zero. The result is whole milliseconds: 30
    // frames per second gives 33 ms, 60 gives 16 ms.
    m_timer.setInterval(1000 / std::clamp(framesPerSecond, 1, 60));
    connect(&m_timer, &QTimer::timeout, this, &TestPatternSession::nextFrame);
}

QCoro::Task<QSize> TestPatternSession::start()
{
    m_clock.start();
    m_frameNumber = 0;
    setRunning(true);
    // Called directly so that the first frame does not wait a full timer interval.
    nextFrame();
    m_timer.start();
    co_return m_size;
}

QCoro::Task<QImage> TestPatternSession::capture()
{
    const QSize size = m_size;
    // The counter is read but not advanced, so a still carries the number of the latest live
    // frame.
    const qint64 number = m_frameNumber;
    // Before start() the clock is invalid and has no meaningful elapsed time, so 0 is used.
    const qint64 elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    QFuture<QImage> drawing = QtConcurrent::run([size, number, elapsed] { return render(size, number, elapsed); });
    QImage picture = co_await drawing;
    co_return picture;
}

void TestPatternSession::stop()
{
    // A frame already handed to the pool is not waited for and may finish after this returns.
    m_timer.stop();
    feed()->close();
    setRunning(false);
}

qint64 TestPatternSession::now()
{
    return FrameFeed::now();
}

qint64 TestPatternSession::birthOf(const QImage &frame)
{
    return FrameFeed::arrivalOf(frame);
}

qint64 TestPatternSession::numberOf(const QImage &frame)
{
    return FrameFeed::numberOf(frame);
}

void TestPatternSession::nextFrame()
{
    // Drawn on a thread of its own, as a device fills its buffers, and handed over finished;
    // a tick that comes while the last frame is still being drawn is skipped, as a device
    // drops frames.
    if (m_drawing->exchange(true))
        return;
    const QSize size = m_size;
    // Reached only when the tick is not skipped, so skipped ticks leave no gaps in the numbering.
    const qint64 number = ++m_frameNumber;
    const qint64 elapsed = m_clock.elapsed();
    // Everything is captured by value, and the flag through a shared_ptr, so the job can outlive
    // the session.
    QThreadPool::globalInstance()->start([inlet = feed()->inlet(), drawing = m_drawing, size, number, elapsed] {
        const QImage frame = render(size, number, elapsed);
        // The picture is finished by now, so the callable just hands it over. The flag is cleared
        // after the offer, which keeps two live frames from being in work at once.
        inlet.offer([frame] { return frame; }, number);
        *drawing = false;
    });
}

QImage TestPatternSession::render(QSize size, qint64 frameNumber, qint64 elapsedMs)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = size.width();
    const int h = size.height();
    const double t = double(elapsedMs) / 1000.0;

    // A background whose hue drifts slowly.
    QLinearGradient background(0, 0, w, h);
    // 20 degrees per second, a full turn in 18 seconds; at t = 20 the hue is 400 % 360 = 40.
    const int hue = int(t * 20) % 360;
    background.setColorAt(0, QColor::fromHsv(hue, 90, 70));
    background.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 90, 40));
    p.fillRect(image.rect(), background);

    // Classic colour bars across the upper half.
    static const std::array<QColor, 7> bars{QColor(192, 192, 192), QColor(192, 192, 0), QColor(0, 192, 192),
                                            QColor(0, 192, 0),     QColor(192, 0, 192), QColor(192, 0, 0),
                                            QColor(0, 0, 192)};
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // Both edges come from the index, so rounding leaves no gaps: at w = 320 the bars start at
        // 0, 45, 91 and the last ends at exactly 320.
        const int x0 = int(i) * w / int(bars.size());
        const int x1 = int(i + 1) * w / int(bars.size());
        p.fillRect(x0, 0, x1 - x0, h / 2, bars[i]);
    }

    // A ball that bounces from side to side in the lower half.
    const int radius = std::max(4, h / 12);
    const double phase = std::fmod(t * 0.5, 1.0);
    // Folds a two-second cycle into a there-and-back move: t = 0.5 and t = 1.5 both give 0.5, t =
    // 1 gives the far side.
    const double across = phase < 0.5 ? phase * 2 : 2 - phase * 2;
    // The radius is kept free at both ends; a 320x240 picture has radius 20 and cx from 20 to 300.
    const int cx = radius + int(across * (w - 2 * radius));
    const int cy = h * 3 / 4;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(cx, cy), radius, radius);

    // Clock and frame counter, so that two pictures are never the same.
    QFont font = p.font();
    font.setPixelSize(std::max(10, h / 16));
    p.setFont(font);
    p.setPen(Qt::white);
    const QString caption = QStringLiteral("velmora test pattern  %1  #%2")
                                .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")))
                                .arg(frameNumber);
    p.drawText(QRect(0, h / 2, w, h / 8), Qt::AlignCenter, caption);
    // The painter must let go of the image before it is returned, as a paint device may not be
    // moved while being painted on.
    p.end();
    return image;
}

} // namespace velmora::camera
