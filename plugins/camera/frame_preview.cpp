#include "frame_preview.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPainter>
#include <QThreadPool>

#include <chrono>
#include <optional>

namespace velmora::camera {

namespace {
const QString arrivalKey = QStringLiteral("velmora.arrival");
const QString numberKey = QStringLiteral("velmora.frame");
} // namespace

// What the device threads, the worker and the UI thread share. The only lock of the camera
// path: frames come from the device's own thread, and the handover is a few pointer swaps.
struct FrameFeedShared {
    struct Pending {
        std::function<QImage()> make;
        qint64 number;
        qint64 arrival;
    };

    QMutex mutex;
    std::optional<Pending> pending; // waiting for the worker
    bool converting = false;        // a worker job runs
    QImage readyFull, readyShown;   // converted, waiting for the UI thread
    bool deliveryPosted = false;
    bool open = true;
    QSize displaySize;
    qint64 counter = 0;
    FrameFeed *owner = nullptr; // read and cleared on the UI thread only
};

FrameFeed::FrameFeed(QObject *parent) : QObject(parent), m_shared(std::make_shared<FrameFeedShared>())
{
    m_shared->owner = this;
}

FrameFeed::~FrameFeed()
{
    close();
    m_shared->owner = nullptr;
}

qint64 FrameFeed::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 FrameFeed::numberOf(const QImage &frame)
{
    bool ok = false;
    const qint64 n = frame.text(numberKey).toLongLong(&ok);
    return ok ? n : -1;
}

qint64 FrameFeed::arrivalOf(const QImage &frame)
{
    return frame.text(arrivalKey).toLongLong();
}

FrameInlet FrameFeed::inlet() const
{
    FrameInlet inlet;
    inlet.m_shared = m_shared;
    return inlet;
}

void FrameInlet::offer(std::function<QImage()> make, qint64 number) const
{
    const qint64 arrival = FrameFeed::now();
    QMutexLocker lock(&m_shared->mutex);
    if (!m_shared->open)
        return;
    ++m_shared->counter;
    m_shared->pending = FrameFeedShared::Pending{std::move(make), number >= 0 ? number : m_shared->counter, arrival};
    if (m_shared->converting)
        return;
    m_shared->converting = true;
    lock.unlock();
    QThreadPool::globalInstance()->start([shared = m_shared] { FrameFeed::convertPending(shared); });
}

void FrameFeed::convertPending(const std::shared_ptr<FrameFeedShared> &shared)
{
    for (;;) {
        QMutexLocker lock(&shared->mutex);
        if (!shared->pending || !shared->open) {
            shared->pending.reset();
            shared->converting = false;
            return;
        }
        FrameFeedShared::Pending job = std::move(*shared->pending);
        shared->pending.reset();
        const QSize display = shared->displaySize;
        lock.unlock();

        QImage full = job.make();
        if (full.isNull())
            continue;
        full.setText(arrivalKey, QString::number(job.arrival));
        full.setText(numberKey, QString::number(job.number));
        // The preview draws at its own size: scaling here leaves the UI thread a plain copy.
        QImage shown = full;
        if (display.isValid() && !display.isEmpty() && full.size() != display) {
            // A quick cut to twice the size first, then the smooth pass over far fewer pixels.
            const QSize twice = full.size().scaled(display * 2, Qt::KeepAspectRatio);
            if (twice.width() < full.width())
                shown = full.scaled(twice, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            shown = shown.scaled(display, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            shown.setText(arrivalKey, full.text(arrivalKey));
            shown.setText(numberKey, full.text(numberKey));
        }

        lock.relock();
        if (!shared->open)
            continue;
        shared->readyFull = std::move(full);
        shared->readyShown = std::move(shown);
        if (shared->deliveryPosted)
            continue; // the UI thread has not taken the last one yet; it will take this one
        shared->deliveryPosted = true;
        lock.unlock();
        // Posted to the application object, which outlives every feed; the feed may be gone
        // by the time it runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shared] {
                if (shared->owner)
                    shared->owner->deliver();
            },
            Qt::QueuedConnection);
    }
}

void FrameFeed::deliver()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->deliveryPosted = false;
    if (!m_shared->open || m_shared->readyFull.isNull())
        return;
    m_latest = std::move(m_shared->readyFull);
    m_shown = std::move(m_shared->readyShown);
    m_shared->readyFull = QImage();
    m_shared->readyShown = QImage();
    lock.unlock();
    emit frameArrived();
}

void FrameFeed::close()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->open = false;
    m_shared->pending.reset();
    m_shared->readyFull = QImage();
    m_shared->readyShown = QImage();
}

void FrameFeed::setDisplaySize(QSize size)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->displaySize = size;
}

FramePreview::FramePreview(FrameFeed *feed, QWidget *parent) : QWidget(parent), m_feed(feed)
{
    setObjectName(QStringLiteral("cameraPreview"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (feed)
        connect(feed, &FrameFeed::frameArrived, this, qOverload<>(&QWidget::update));
}

QImage FramePreview::currentFrame() const
{
    return m_feed ? m_feed->shown() : QImage();
}

void FramePreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_feed)
        m_feed->setDisplaySize((QSizeF(size()) * devicePixelRatioF()).toSize());
}

void FramePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage frame = currentFrame();
    if (frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Keep the frame's shape; the caller usually sizes us to it already.
    const QSizeF logical = QSizeF(frame.size()) / devicePixelRatioF();
    QSizeF target = logical.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    QRectF area(QPointF(0, 0), target);
    area.moveCenter(QRectF(rect()).center());
    if (area.toAlignedRect() != rect())
        painter.fillRect(rect(), Qt::black);
    // Already scaled on the worker when the sizes agree: a plain copy then.
    if (frame.size() != (target * devicePixelRatioF()).toSize())
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, frame);
}

} // namespace velmora::camera
