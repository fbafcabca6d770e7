#pragma once
// Shared base of the packets that only the server sends: this client never encodes them.

#include "mysql/mysql_protocol/packet.h"

namespace velmora::mysql {

class MySQLServerPacketPayload : public MySQLPacketPayload {
public:
    // Raises UnimplementedError "Encode not implementado for <class>".
    QByteArray encode() const override;
    virtual QString className() const = 0;
};

} // namespace velmora::mysql
