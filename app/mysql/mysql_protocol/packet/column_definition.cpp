#include "mysql/mysql_protocol/packet/column_definition.h"

#include "mysql/mysql_protocol/field_codecs.h"

namespace velmora::mysql {

MySQLColumnDefinitionPacket MySQLColumnDefinitionPacket::decode(QByteArrayView payload)
{
    MySQLColumnDefinitionPacket p;
    qsizetype pos = 0;
    pos += getUtf8LengthEncodedString(payload, pos).second;             // catalog
    pos += getUtf8LengthEncodedString(payload, pos).second;             // schema
    pos += getUtf8LengthEncodedString(payload, pos).second;             // table alias
    pos += getUtf8LengthEncodedString(payload, pos).second;             // table
    auto [name, nameLength] = getUtf8LengthEncodedString(payload, pos); // name as selected
    p.name = std::move(name);
    p.nameLower = p.name.toLower();
    pos += nameLength;
    pos += getUtf8LengthEncodedString(payload, pos).second; // name in the table
    pos += getVariableEncInt(payload, pos).second;          // length of the fixed fields
    p.characterSet = readUint16(payload, pos);              // character set
    pos += 2;
    pos += 4;                                                  // column length
    p.type = MySQLColumnType::create(readUint8(payload, pos)); // type code
    pos += 1;
    p.flags = readUint16(payload, pos); // flags
    pos += 2;
    readUint8(payload, pos); // decimals: must be present
    return p;
}

} // namespace velmora::mysql
