#include "frame_preview.h"

#include <QPainter>

namespace velmora::camera {

void FrameFeed::push(QImage frame)
{
    if (frame.isNull())
        return;
    m_latest = std::move(frame);
    emit frameArrived();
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
    return m_feed ? m_feed->latest() : QImage();
}

void FramePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage frame = currentFrame();
    if (frame.isNull())
        return;
    // Keep the frame's shape; the caller usually sizes us to it already.
    QSize target = frame.size().scaled(size(), Qt::KeepAspectRatio);
    QRect area(QPoint(0, 0), target);
    area.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, frame);
}

} // namespace velmora::camera
