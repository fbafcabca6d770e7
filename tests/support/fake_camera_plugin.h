#pragma once
// A camera plugin for tests: N cameras that exist only in memory, speaking the real plugin
// interface. Tests choose the cameras, make any operation fail, hold an operation until they
// let it go, send notices whenever they like, and read the calls the plugin received.
//
//   velmora::test::FakeCameraPlugin plugin(2);       // "fake-camera-0", "fake-camera-1"
//   velmora::CameraFacility facility(&plugin);
//   plugin.failNext(FakeCameraPlugin::Op::init);     // the next initializeCamera throws
//   plugin.sendFault(id, "unplugged");               // a fault notice for camera `id`
//
// Pictures are real JPEG files in a temporary folder that lives as long as the plugin.

#include <velmora/plugins/camera_plugin.h>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <exception>
#include <map>
#include <set>

namespace velmora::test {

class FakeCameraPlugin : public QObject, public plugins::CameraPlugin {
    Q_OBJECT
    Q_INTERFACES(velmora::plugins::CameraPlugin)
public:
    enum class Op { list, create, init, capture, dispose };

    explicit FakeCameraPlugin(int cameraCount = 1, QObject *parent = nullptr);
    ~FakeCameraPlugin() override;

    // ---- What the plugin offers ----
    // Replaces the cameras by `count` devices named "fake-camera-0" .. "fake-camera-<count-1>".
    void setCameraCount(int count);
    QList<plugins::CameraDevice> devices;
    // The size sent in every ready notice.
    QSizeF previewSize{640, 480};
    // Whether initializeCamera sends the ready notice (a faulty device may not).
    bool sendReadyOnInit = true;
    // Whether a new camera takes the lowest id no open camera has (as a plugin numbering its
    // device slots would), instead of a new id every time.
    bool reuseIds = false;
    // How long every operation waits before it answers; zero answers at once.
    std::chrono::milliseconds latency{0};

    // ---- Failures ----
    // The next call of `op` throws CameraPluginError(code, description).
    void failNext(Op op, QString code = QStringLiteral("fakeFailure"),
                  QString description = QStringLiteral("The fake camera was told to fail."));
    // The next call of `op` throws `error` (any exception, also one that is not a camera error).
    void failNextWith(Op op, std::exception_ptr error);

    // ---- Holding an operation ----
    // The next call of `op` waits (after recording its call) until releaseHeld(op).
    void holdNext(Op op);
    void releaseHeld(Op op);
    bool isHeld(Op op) const;

    // ---- Notices, sent at once to the listeners ----
    void sendReady(int cameraId, double width, double height);
    void sendClosing(int cameraId);
    void sendFault(int cameraId, const QString &description);

    // ---- What happened ----
    // One line per call: "list", "create fake-camera-1 level 2", "init 3", "capture 3",
    // "dispose 3"; failed calls are recorded too.
    QStringList calls;
    // Ids created and not yet disposed, and those of them that were started.
    QSet<int> openCameras;
    QSet<int> runningCameras;
    // The device each id was created for, and the level it was opened at.
    QHash<int, QString> deviceOfCamera;
    QHash<int, int> levelOfCamera;
    int lastCameraId() const { return m_nextId - 1; }
    int listenerCount() const { return int(m_listeners.size()); }
    QString pictureFolder() const { return m_pictures.path(); }

    // ---- plugins::CameraPlugin ----
    QCoro::Task<QList<plugins::CameraDevice>> availableCameras() override;
    QCoro::Task<int> createCamera(plugins::CameraDevice device, plugins::CameraOpenSettings settings) override;
    QCoro::Task<> initializeCamera(int cameraId) override;
    QCoro::Task<QString> takePicture(int cameraId) override;
    QCoro::Task<> disposeCamera(int cameraId) override;
    QWidget *createPreview(int cameraId, QWidget *parent) override;
    void addNoticeListener(plugins::CameraNoticeListener *listener) override;
    void removeNoticeListener(plugins::CameraNoticeListener *listener) override;

signals:
    void heldReleased();

private:
    // Waits for the latency and a hold, then throws a planned failure.
    QCoro::Task<> step(Op op);

    int m_nextId = 1;
    int m_pictureCount = 0;
    std::map<Op, std::exception_ptr> m_failures;
    std::set<Op> m_holdNext;
    std::set<Op> m_held;
    QList<plugins::CameraNoticeListener *> m_listeners;
    QTemporaryDir m_pictures;
};

} // namespace velmora::test
