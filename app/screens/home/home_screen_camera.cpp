// Camera control of the home screen: finding, opening, switching and closing cameras, the live
// preview and the picture.
#include "app/screens/home/home_screen.h"

namespace velmora {

CaptureSettings _HomeScreenState::defaultMediaSettings()
{
    CaptureSettings settings;
    settings.resolution = ResolutionLevel::low;
    return settings;
}

// The camera actions are not wired to the facility yet: the controls do nothing until then.
QCoro::Task<> _HomeScreenState::_fetchCameras()
{
    co_return;
}

QCoro::Task<> _HomeScreenState::_initializeCamera()
{
    co_return;
}

QCoro::Task<> _HomeScreenState::_disposeCurrentCamera()
{
    co_return;
}

QCoro::Task<> _HomeScreenState::_switchCamera()
{
    co_return;
}

QCoro::Task<> _HomeScreenState::_onResolutionChange(ResolutionLevel)
{
    co_return;
}

QCoro::Task<> _HomeScreenState::_takePicture()
{
    co_return;
}

void _HomeScreenState::_onCameraError(const FaultNotice &)
{
}

void _HomeScreenState::_onCameraClosing(const ClosingNotice &)
{
}

void _HomeScreenState::_showInSnackBar(const QString &)
{
}

QWidget *_HomeScreenState::_buildPreview()
{
    return nullptr;
}

void _HomeScreenState::dispose()
{
}

} // namespace velmora
