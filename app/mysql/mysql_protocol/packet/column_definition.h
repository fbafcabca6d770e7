#pragma once

#include "mysql/mysql_protocol/packet/server_packet.h"

namespace velmora::mysql {

// A MySQL field type code, as column definitions carry it.
class MySQLColumnType {
public:
    static MySQLColumnType create(int code) { return MySQLColumnType(code); }
    int code = 0;

    static constexpr int varchar = 15;
    static constexpr int bit = 16;
    static constexpr int varString = 253;
    static constexpr int string = 254;
    static constexpr int json = 245;
    static constexpr int tinyBlob = 249;
    static constexpr int mediumBlob = 250;
    static constexpr int longBlob = 251;
    static constexpr int blob = 252;
    static constexpr int geometry = 255;

private:
    explicit MySQLColumnType(int c) : code(c) {}
};

inline constexpr quint16 columnFlagBinary = 0x0080;
inline constexpr quint16 binaryCharacterSet = 63;

// One column of a result set.
class MySQLColumnDefinitionPacket final : public MySQLServerPacketPayload {
public:
    static MySQLColumnDefinitionPacket decode(QByteArrayView payload);

    QString name;      // the column name as selected (the alias when there is one)
    QString nameLower; // for the case-insensitive look-up by name
    MySQLColumnType type = MySQLColumnType::create(0);
    quint16 flags = 0;
    quint16 characterSet = 0; // 63: binary strings (BINARY, VARBINARY, X'..' literals)

    QString className() const override { return QStringLiteral("MySQLColumnDefinitionPacket"); }
};

} // namespace velmora::mysql
