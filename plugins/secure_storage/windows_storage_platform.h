#pragma once
// The store's platform on Windows: the file in the user's roaming application data, under the
// company and product folders of the running executable's version record, protected with the
// system's data-protection calls (velmora_store_windows). No key has to be fetched, so a failed
// attempt is final.

#include "storage_platform.h"
#include "windows_store.h"

namespace velmora::secure_storage {

class WindowsStoragePlatform : public StoragePlatform {
public:
    static std::unique_ptr<WindowsStoragePlatform> forCurrentUser();

    explicit WindowsStoragePlatform(std::wstring filePath);

    QString filePath() const override;
    std::shared_ptr<store::FileAccess> fileAccess() override { return m_fileAccess; }
    std::shared_ptr<store::DataProtector> protectorForAttempt() override { return m_protector; }
    QCoro::Task<bool> recover(std::exception_ptr failure) override;

private:
    std::shared_ptr<store::windows::WinFileAccess> m_fileAccess;
    std::shared_ptr<store::windows::DpapiProtector> m_protector;
};

} // namespace velmora::secure_storage
