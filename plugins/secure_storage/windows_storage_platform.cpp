/*
 * Ties the store to the settings file of the running executable and to the system's data
 * protection: both objects are built once with the platform and shared by each attempt, and
 * recovery answers false, which ends the retries.
 */
#include "windows_storage_platform.h"

namespace velmora::secure_storage {

std::unique_ptr<WindowsStoragePlatform> WindowsStoragePlatform::forCurrentUser()
{
    return std::make_unique<WindowsStoragePlatform>(store::windows::settingsFilePath());
}

WindowsStoragePlatform::WindowsStoragePlatform(std::wstring filePath)
    : m_fileAccess(std::make_shared<store::windows::WinFileAccess>(std::move(filePath)))
    , m_protector(std::make_shared<store::windows::DpapiProtector>())
{
}

QString WindowsStoragePlatform::filePath() const
{
    return QString::fromStdWString(m_fileAccess->path());
}

QCoro::Task<bool> WindowsStoragePlatform::recover(std::exception_ptr)
{
    co_return false;
}

} // namespace velmora::secure_storage
