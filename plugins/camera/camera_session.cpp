/*
 * Gives a camera session its frame feed, a child object deleted with it.
 */
#include "camera_session.h"

namespace velmora::camera {

CameraSession::CameraSession(QObject *parent) : QObject(parent), m_feed(new FrameFeed(this))
{
}

} // namespace velmora::camera
