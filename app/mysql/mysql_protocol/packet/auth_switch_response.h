#pragma once

#include "mysql/mysql_protocol/packet.h"

namespace velmora::mysql {

// The client's answer to an auth switch request: the auth data, unframed.
class MySQLPacketAuthSwitchResponse final : public MySQLPacketPayload {
public:
    // Empty for an empty password; otherwise the native digest over the first 20 bytes of
    // the switch data (RangeError when fewer are present).
    static MySQLPacketAuthSwitchResponse createWithNativePassword(const QByteArray &switchData,
                                                                  const QString &password);

    QByteArray authData;

    QByteArray encode() const override { return authData; }
};

} // namespace velmora::mysql
