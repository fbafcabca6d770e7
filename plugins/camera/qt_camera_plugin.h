#pragma once
// The camera plugin's object: the workstation's cameras through Qt Multimedia, and, when
// switched on, a test-pattern camera listed first.

#include <velmora/plugins/camera_plugin.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLockFile;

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
    // The mark of this plugin's pictures in their names ("CAP_<mark>_<time>.jpg").
    QString pictureMark() const { return m_mark; }

private:
    CameraSession *session(int cameraId) const;
    // Runs on a worker thread.
    static QString savePicture(const QString &pictureFolder, const QString &mark, const QImage &image);
    // Several desks of the same user may share the folder: each deletes only the pictures it
    // made, and those of desks that are gone. A desk holds a lock beside its pictures for as
    // long as it runs.
    void removeLeftPictures();
    void holdMark();
    template<typename Notify>
    void notify(int cameraId, Notify notifyOne);

    bool m_testPattern;
    bool m_systemCameras;
    QString m_pictureFolder;
    QString m_mark;
    std::unique_ptr<QLockFile> m_markLock;
    int m_nextId = 1;
    QHash<int, CameraSession *> m_sessions;
    QList<plugins::CameraNoticeListener *> m_listeners;
};

} // namespace velmora::camera
