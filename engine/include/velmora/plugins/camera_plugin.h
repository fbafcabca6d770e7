#pragma once
// The camera devices of the workstation. The camera plugin publishes one object implementing
// this interface; the application reaches it only through CameraFacility.
//
// Cameras are opened by an integer id that the plugin hands out (always positive). Notices
// about an open camera (ready, closing, fault) go to every registered listener with the id
// they concern; after disposeCamera() has completed no more notices are sent for that id.

#include <QList>
#include <QString>
#include <QtPlugin>

#include <qcoro/qcorotask.h>

#include <stdexcept>

class QWidget;

namespace velmora::plugins {

enum class CameraLens { front, back, external };

// One device as the plugin lists it; `name` is what createCamera() finds it by again.
struct CameraDevice {
    QString name;
    CameraLens lens = CameraLens::external;
    int sensorOrientation = 0;

    friend bool operator==(const CameraDevice &, const CameraDevice &) = default;
};

// How to open a camera. `resolutionLevel` counts from 0 (lowest) to 5 (the device's largest)
// and is mapped by position onto the resolutions the device offers.
struct CameraOpenSettings {
    int resolutionLevel = 0;
    int framesPerSecond = 15;
    int videoBitrate = 200000;
    int audioBitrate = 32000;
    bool audioEnabled = true;
};

// Every failing camera operation throws this. `code` is a short machine word
// ("cameraNotFound", "captureFailed", ...), `description` a sentence for people.
class CameraPluginError : public std::runtime_error {
public:
    CameraPluginError(QString code, QString description)
        : std::runtime_error((code + QStringLiteral(": ") + description).toStdString())
        , m_code(std::move(code))
        , m_description(std::move(description))
    {
    }

    const QString &code() const { return m_code; }
    const QString &description() const { return m_description; }

private:
    QString m_code;
    QString m_description;
};

// Receives the notices of every camera the plugin has open. Calls come on the UI thread and
// may come from inside a plugin operation, so a listener must not call back into the plugin
// synchronously.
class CameraNoticeListener {
public:
    virtual ~CameraNoticeListener() = default;
    // The camera runs and its preview frames have this size in pixels.
    virtual void cameraReady(int cameraId, double previewWidth, double previewHeight) = 0;
    // The camera stopped without being asked to (device lost, taken by the system).
    virtual void cameraClosing(int cameraId) = 0;
    // The camera reported an error while open.
    virtual void cameraFault(int cameraId, const QString &description) = 0;
};

class CameraPlugin {
public:
    static constexpr const char *registrationName = "camera";

    virtual ~CameraPlugin() = default;

    // The devices attached now, in a stable order; empty (not a failure) when there are none.
    virtual QCoro::Task<QList<CameraDevice>> availableCameras() = 0;

    // Prepares the device without starting it and gives the new camera's id.
    virtual QCoro::Task<int> createCamera(CameraDevice device, CameraOpenSettings settings) = 0;

    // Starts the camera; completes once it delivers frames, after its ready notice was sent.
    virtual QCoro::Task<> initializeCamera(int cameraId) = 0;

    // Takes one still picture and gives the path of the JPEG file written. The file stays
    // after the camera is disposed.
    virtual QCoro::Task<QString> takePicture(int cameraId) = 0;

    // Stops and frees the camera.
    virtual QCoro::Task<> disposeCamera(int cameraId) = 0;

    // A widget that draws the camera's live frames, scaled into whatever size the caller
    // gives it; blank for an id that is not open. The caller owns it.
    virtual QWidget *createPreview(int cameraId, QWidget *parent) = 0;

    // Listeners are not owned; remove one before it goes away.
    virtual void addNoticeListener(CameraNoticeListener *listener) = 0;
    virtual void removeNoticeListener(CameraNoticeListener *listener) = 0;
};

} // namespace velmora::plugins

#define VelmoraCameraPlugin_iid "org.velmora.plugins.Camera/1"
Q_DECLARE_INTERFACE(velmora::plugins::CameraPlugin, VelmoraCameraPlugin_iid)
