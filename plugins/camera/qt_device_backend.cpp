// The device library: Qt Multimedia's cameras behind DeviceBackend.

#include "device_backend.h"
#include "qt_camera_session.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QMutex>

namespace velmora::camera {

namespace {

plugins::CameraLens lensOf(QCameraDevice::Position position)
{
    switch (position) {
    case QCameraDevice::FrontFace:
        return plugins::CameraLens::front;
    case QCameraDevice::BackFace:
        return plugins::CameraLens::back;
    case QCameraDevice::UnspecifiedPosition:
        break;
    }
    return plugins::CameraLens::external;
}

class QtDeviceBackend : public DeviceBackend {
public:
    QList<plugins::CameraDevice> list() override
    {
        const QList<QCameraDevice> found = QMediaDevices::videoInputs();
        QList<plugins::CameraDevice> devices;
        for (const QCameraDevice &device : found)
            devices.append({QString::fromUtf8(device.id()), lensOf(device.position()), 0});
        QMutexLocker lock(&m_mutex);
        m_listed = found;
        return devices;
    }

    CameraSession *open(const QString &id, int level, int framesPerSecond, QObject *parent) override
    {
        // The devices of the last listing, so that opening does not enumerate again on the UI
        // thread; a device plugged in since then is looked for afresh.
        QList<QCameraDevice> candidates;
        {
            QMutexLocker lock(&m_mutex);
            candidates = m_listed;
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (const QCameraDevice &candidate : std::as_const(candidates)) {
                if (QString::fromUtf8(candidate.id()) == id)
                    return new QtCameraSession(candidate, level, framesPerSecond, parent);
            }
            candidates = QMediaDevices::videoInputs();
        }
        return nullptr;
    }

private:
    QMutex m_mutex;
    QList<QCameraDevice> m_listed;
};

} // namespace

} // namespace velmora::camera

extern "C" Q_DECL_EXPORT velmora::camera::DeviceBackend *velmora_camera_device_backend()
{
    static velmora::camera::QtDeviceBackend backend;
    return &backend;
}
