#pragma once
// Live frames of one open camera and the widgets that draw them.
//
// A camera session pushes every frame into its FrameFeed; any number of FramePreview widgets
// show the latest one. The screen rebuilds its layout often and asks for a new preview each
// time, so previews are cheap and share the feed instead of owning a video output.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace velmora::camera {

class FrameFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QImage &latest() const { return m_latest; }
    void push(QImage frame);

signals:
    void frameArrived();

private:
    QImage m_latest;
};

class FramePreview : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QImage currentFrame READ currentFrame)
public:
    // `feed` may be null: the preview then stays black.
    explicit FramePreview(FrameFeed *feed, QWidget *parent = nullptr);

    // The frame on show, for tests and screenshots; null when none arrived.
    QImage currentFrame() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<FrameFeed> m_feed;
};

} // namespace velmora::camera
