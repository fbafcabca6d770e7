#pragma once
// AES-256-GCM over the whole content: a damaged file or one sealed under another key fails to
// open instead of giving wrong settings.

#include "data_protector.h"

namespace velmora::secure_storage {

class AeadProtector : public DataProtector {
public:
    static constexpr int keySize = 32;

    // A fresh random key of keySize bytes.
    static QByteArray generateKey();

    // `key` must be keySize bytes.
    explicit AeadProtector(QByteArray key);

    QByteArray protect(const QByteArray &plain) const override;
    QByteArray unprotect(const QByteArray &sealed) const override;

private:
    QByteArray _key;
};

} // namespace velmora::secure_storage
