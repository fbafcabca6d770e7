// The authentication request of the home screen: validation, the upload with its progress, and
// the success alert that readies the screen for the next patient.
#include "app/screens/home/home_screen.h"

namespace velmora {

// The upload is not wired to the service yet: the button does nothing until then.
void _HomeScreenState::submitAuthentication()
{
}

QCoro::Task<> _HomeScreenState::setAuthenData(QString)
{
    co_return;
}

void _HomeScreenState::_onUploadProgress(qint64, qint64)
{
}

void _HomeScreenState::successDialog()
{
}

} // namespace velmora
