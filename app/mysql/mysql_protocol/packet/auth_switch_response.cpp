/*
 * Answers a switch to the native password plugin by hashing the password with the newly sent
 * scramble.
 */
#include "mysql/mysql_protocol/packet/auth_switch_response.h"

#include "mysql/mysql_protocol/field_codecs.h"
#include "mysql/mysql_protocol/packet/handshake_response41.h"

namespace velmora::mysql {

MySQLPacketAuthSwitchResponse MySQLPacketAuthSwitchResponse::createWithNativePassword(const QByteArray &switchData,
                                                                                      const QString &password)
{
    MySQLPacketAuthSwitchResponse r;
    if (password.isEmpty())
        return r;
    // Cutting at 20 bytes keeps the trailing NUL of 21-byte switch data out of the digest.
    r.authData = nativePasswordAuth(readBytes(switchData, 0, 20).toByteArray(), password);
    return r;
}

} // namespace velmora::mysql
