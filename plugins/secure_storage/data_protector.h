#pragma once
// Turns the store's plain bytes into bytes that only the same user can turn back. On Linux an
// authenticated cipher under a per-user key; on Windows the system's data-protection calls.

#include <QByteArray>

namespace velmora::secure_storage {

class DataProtector {
public:
    virtual ~DataProtector() = default;
    virtual QByteArray protect(const QByteArray &plain) const = 0;
    // Throws std::runtime_error when the bytes were damaged or protected for somebody else.
    virtual QByteArray unprotect(const QByteArray &sealed) const = 0;
};

} // namespace velmora::secure_storage
