#pragma once
// The camera facility: the application's side of the camera plugin.
//
// It speaks the application's types (descriptors, capture settings, resolution levels,
// notices), turns every plugin failure into CameraError, and hands each notice only to the
// listeners of the camera it concerns. Notices are delivered from the event loop, never from
// inside a plugin operation, so a listener may call the facility again right away.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <velmora/plugins/camera_plugin.h>

#include <array>
#include <exception>
#include <functional>
#include <map>

class QWidget;

namespace velmora {

enum class ResolutionLevel { low, medium, high, veryHigh, ultraHigh, max };

// The six levels in ascending order.
inline constexpr std::array<ResolutionLevel, 6> kResolutionLevels{ResolutionLevel::low,       ResolutionLevel::medium,
                                                                  ResolutionLevel::high,      ResolutionLevel::veryHigh,
                                                                  ResolutionLevel::ultraHigh, ResolutionLevel::max};

// "ResolutionLevel.veryHigh": the enumeration's name, a point and the member's name.
QString qualifiedName(ResolutionLevel level);

enum class CameraLensDirection { front, back, external };

struct CameraDescriptor {
    QString name;
    CameraLensDirection lensDirection = CameraLensDirection::external;
    int sensorOrientation = 0;

    friend bool operator==(const CameraDescriptor &, const CameraDescriptor &) = default;
};

struct CaptureSettings {
    ResolutionLevel resolution = ResolutionLevel::low;
    int framesPerSecond = 15;
    int videoBitrate = 200000;
    int audioBitrate = 32000;
    bool audioEnabled = true;

    friend bool operator==(const CaptureSettings &, const CaptureSettings &) = default;
};

struct ReadyNotice {
    int cameraId = -1;
    double previewWidth = 0;
    double previewHeight = 0;
};

struct ClosingNotice {
    int cameraId = -1;
};

struct FaultNotice {
    int cameraId = -1;
    QString description;
};

// What every failing camera operation throws.
class CameraError : public std::exception {
public:
    CameraError(QString code, QString description);

    const QString &code() const { return m_code; }
    const QString &description() const { return m_description; }
    // The text form: code, ": " and description.
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_description;
    QByteArray m_what;
};

class CameraFacility;

// A listener on one kind of notice of one camera. Copies share the listener; cancel() on any
// of them stops it. Cancelling twice, or after the camera was released, does nothing.
class CameraSubscription {
public:
    CameraSubscription() = default;

    void cancel();
    bool isActive() const;

private:
    friend class CameraFacility;
    CameraSubscription(CameraFacility *facility, quint64 token);

    QPointer<CameraFacility> m_facility;
    quint64 m_token = 0;
};

// The notices of one kind for one camera id.
template<typename Notice>
class CameraNoticeStream {
public:
    // Calls `onNotice` for every notice until the subscription is cancelled or the camera is
    // released.
    CameraSubscription listen(std::function<void(const Notice &)> onNotice) const;

    // The next notice. Listening starts when first() is called, not when the task is
    // awaited, so a notice sent in between is not missed. Fails with CameraError when the
    // camera is released (or the facility goes away) before one arrives.
    QCoro::Task<Notice> first() const;

private:
    friend class CameraFacility;
    CameraNoticeStream(CameraFacility *facility, int cameraId) : m_facility(facility), m_cameraId(cameraId) {}

    QPointer<CameraFacility> m_facility;
    int m_cameraId;
};

class CameraFacility : public QObject, private plugins::CameraNoticeListener {
    Q_OBJECT
public:
    // `plugin` is not owned and must outlive the facility. Without a plugin every operation
    // fails with CameraError "cameraUnavailable".
    explicit CameraFacility(plugins::CameraPlugin *plugin, QObject *parent = nullptr);
    ~CameraFacility() override;

    // The cameras attached, in the same order on every call; empty when none is attached.
    QCoro::Task<QList<CameraDescriptor>> listCameras();
    // A new camera for the device, not yet started; gives its id (always positive).
    QCoro::Task<int> createCamera(CameraDescriptor descriptor, CaptureSettings settings);
    // Starts the camera. When this completes its ReadyNotice has been sent.
    QCoro::Task<> initCamera(int cameraId);
    // Takes a picture and gives the path of its JPEG file; the file outlives the camera.
    QCoro::Task<QString> capturePicture(int cameraId);
    // Stops and frees the camera; no notice of it follows.
    QCoro::Task<> releaseCamera(int cameraId);

    CameraNoticeStream<ReadyNotice> readyEvents(int cameraId) { return {this, cameraId}; }
    CameraNoticeStream<ClosingNotice> closingEvents(int cameraId) { return {this, cameraId}; }
    CameraNoticeStream<FaultNotice> faultEvents(int cameraId) { return {this, cameraId}; }

    // A widget showing the camera's live frames; the caller owns and sizes it.
    QWidget *previewView(int cameraId, QWidget *parent = nullptr);

private:
    template<typename Notice>
    friend class CameraNoticeStream;
    friend class CameraSubscription;

    template<typename Notice>
    struct Listener {
        int cameraId;
        std::function<void(const Notice &)> onNotice;
        // Called instead when the stream ends (camera released, facility gone).
        std::function<void()> onEnd;
    };

    template<typename Notice>
    std::map<quint64, Listener<Notice>> &listeners();
    template<typename Notice>
    CameraSubscription addListener(int cameraId, std::function<void(const Notice &)> onNotice,
                                   std::function<void()> onEnd = {});
    template<typename Notice>
    void deliver(const Notice &notice);
    template<typename Notice>
    void post(Notice notice);
    void removeListener(quint64 token);
    bool hasListener(quint64 token) const;
    void endStreams(int cameraId);
    plugins::CameraPlugin &plugin();

    // plugins::CameraNoticeListener
    void cameraReady(int cameraId, double previewWidth, double previewHeight) override;
    void cameraClosing(int cameraId) override;
    void cameraFault(int cameraId, const QString &description) override;

    plugins::CameraPlugin *m_plugin;
    quint64 m_nextToken = 1;
    std::map<quint64, Listener<ReadyNotice>> m_ready;
    std::map<quint64, Listener<ClosingNotice>> m_closing;
    std::map<quint64, Listener<FaultNotice>> m_fault;
    // Ids of the cameras created and not yet released. Notices for any other id (still queued
    // when its camera was released) are dropped, and a stream of one ends at once. Only the
    // open cameras are kept: an all-day desk opens one per picture.
    QSet<int> m_open;
};

} // namespace velmora
