#pragma once
// Live frames of one open camera and the widgets that draw them.
//
// A camera session offers every frame to its FrameFeed from whatever thread the device
// delivers on. The feed converts frames on a worker thread, already scaled to the size the
// previews show, and keeps only the newest: a frame still waiting when a newer one comes is
// dropped, so a slow UI never builds a queue. The UI thread only takes the finished picture
// and paints it. The screen rebuilds its layout often and asks for a new preview each time,
// so previews are cheap and share the feed instead of owning a video output.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

namespace velmora::camera {

struct FrameFeedShared;

// Where frames go into a feed from another thread. It may outlive the feed: offers made
// after the feed closed or went away are dropped.
class FrameInlet {
public:
    // Any thread. A new frame, whose picture `make` gives on the feed's worker thread (a
    // device's frame converted, say). It replaces a frame still waiting there; `number`
    // counts the device's frames (-1: the feed counts).
    void offer(std::function<QImage()> make, qint64 number = -1) const;

private:
    friend class FrameFeed;
    std::shared_ptr<FrameFeedShared> m_shared;
};

class FrameFeed : public QObject {
    Q_OBJECT
public:
    explicit FrameFeed(QObject *parent = nullptr);
    ~FrameFeed() override;

    // Any thread: as FrameInlet::offer.
    void offerMade(std::function<QImage()> make, qint64 number = -1) { inlet().offer(std::move(make), number); }
    FrameInlet inlet() const;
    // Stops taking frames; a frame in conversion is dropped. UI thread.
    void close();

    // UI thread: the newest frame at full size (for a still taken from the live picture) and
    // scaled to the previews' size.
    const QImage &latest() const { return m_latest; }
    const QImage &shown() const { return m_shown; }
    // UI thread: the size the previews draw at, in device pixels; frames are scaled to fit it.
    void setDisplaySize(QSize size);

    // A frame's number and the moment the feed got it (steady clock, ns); -1 and 0 when the
    // image carries none.
    static qint64 numberOf(const QImage &frame);
    static qint64 arrivalOf(const QImage &frame);
    static qint64 now();

signals:
    void frameArrived();

private:
    friend class FrameInlet;
    std::shared_ptr<FrameFeedShared> m_shared;
    QImage m_latest;
    QImage m_shown;

    static void convertPending(const std::shared_ptr<FrameFeedShared> &shared);
    void deliver();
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
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<FrameFeed> m_feed;
};

} // namespace velmora::camera
