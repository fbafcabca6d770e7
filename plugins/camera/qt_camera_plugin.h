#pragma once
// The camera plugin's object: the workstation's cameras through Qt Multimedia, and, when
// switched on, a test-pattern camera listed first.

#include <velmora/plugins/camera_plugin.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace velmora::camera {

class CameraSession;

class QtCameraPlugin : public QObject, public plugins::CameraPlugin {
    Q_OBJECT
    Q_INTERFACES(velmora::plugins::CameraPlugin)
public:
    struct Options {
        // Whether to list the test-pattern camera; unset reads the application settings file.
        std::optional<bool> testPattern;
        // Where pictures are written; empty means the user's cache folder.
        QString pictureFolder;
        // Whether to list the devices of Qt Multimedia (tests of the test pattern turn it off
        // so that a camera on the machine does not change what they see).
        bool systemCameras = true;
    };

    explicit QtCameraPlugin(Options options, QObject *parent = nullptr);
    ~QtCameraPlugin() override;

    QCoro::Task<QList<plugins::CameraDevice>> availableCameras() override;
    QCoro::Task<int> createCamera(plugins::CameraDevice device, plugins::CameraOpenSettings settings) override;
    QCoro::Task<> initializeCamera(int cameraId) override;
    QCoro::Task<QString> takePicture(int cameraId) override;
    QCoro::Task<> disposeCamera(int cameraId) override;
    QWidget *createPreview(int cameraId, QWidget *parent) override;
    void addNoticeListener(plugins::CameraNoticeListener *listener) override;
    void removeNoticeListener(plugins::CameraNoticeListener *listener) override;

    bool testPatternEnabled() const { return m_testPattern; }
    QString pictureFolder() const { return m_pictureFolder; }

private:
    CameraSession *session(int cameraId) const;
    // Runs on a worker thread.
    static QString savePicture(const QString &pictureFolder, const QImage &image);
    template<typename Notify>
    void notify(int cameraId, Notify notifyOne);

    bool m_testPattern;
    bool m_systemCameras;
    QString m_pictureFolder;
    int m_nextId = 1;
    QHash<int, CameraSession *> m_sessions;
    QList<plugins::CameraNoticeListener *> m_listeners;
};

} // namespace velmora::camera
