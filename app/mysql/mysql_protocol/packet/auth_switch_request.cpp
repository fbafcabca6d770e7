/*
 * Splits the request into a NUL-terminated plugin name and whatever bytes follow it.
 */
#include "mysql/mysql_protocol/packet/auth_switch_request.h"

#include "mysql/mysql_protocol/field_codecs.h"

namespace velmora::mysql {

MySQLPacketAuthSwitchRequest MySQLPacketAuthSwitchRequest::decode(QByteArrayView payload)
{
    MySQLPacketAuthSwitchRequest p;
    readUint8(payload, 0);                                           // 0: 0xFE
    auto [name, consumed] = getUtf8NullTerminatedString(payload, 1); // 1: plugin name
    p.authPluginName = std::move(name);
    // consumed counts the terminating NUL, so a name of 21 characters puts the data at 1 + 22 =
    // 23.
    const qsizetype pos = 1 + consumed; // then the plugin data
    if (pos < payload.size())
        p.authPluginData = payload.sliced(pos).toByteArray();
    return p;
}

} // namespace velmora::mysql
