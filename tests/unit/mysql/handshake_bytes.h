/*
 * Holds the parts of a greeting as plain members whose defaults form a complete, consistent one; a
 * test changes a member and calls payload() to get the bytes. The packet header is not included,
 * so callers wrap the result with framed(0, ...).
 */
#pragma once
// Builds a server greeting payload field by field, as the wire layout lists them.

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora::test {

struct Greeting {
    QByteArray version = "10.11.6-MariaDB";
    quint32 connectionId = 7;
    QByteArray part1 = QByteArray::fromHex("0102030405060708");
    // Sent in two halves: the low bytes FF F7 before the character set, the high bytes 0F 00 after
    // the status.
    quint32 capabilities = 0x000FF7FF | 0x80000 | 0x8000; // low half and high half
    quint8 charset = 45;
    // Counts both parts: 8 bytes of part1 plus 13 of part2.
    quint8 authDataLength = 21;
    QByteArray part2 = QByteArray::fromHex("090a0b0c0d0e0f10111213140000").left(13); // 12 bytes and the NUL
    std::optional<QByteArray> pluginName = QByteArray("mysql_native_password");
    bool terminatePluginName = true;

    QByteArray payload() const
    {
        QByteArray p;
        p.append('\x0a');
        p.append(version).append('\0');
        // Little-endian, so 7 becomes 07 00 00 00.
        for (int i = 0; i < 4; ++i)
            p.append(char((connectionId >> (8 * i)) & 0xFF));
        p.append(part1);
        p.append('\0'); // filler
        p.append(char(capabilities & 0xFF)).append(char((capabilities >> 8) & 0xFF));
        p.append(char(charset));
        // The explicit length keeps the second byte, which would otherwise end the C string.
        p.append("\x02\x00", 2); // status
        p.append(char((capabilities >> 16) & 0xFF)).append(char((capabilities >> 24) & 0xFF));
        p.append(char(authDataLength));
        p.append(QByteArray(10, '\0'));
        p.append(part2);
        if (pluginName) {
            p.append(*pluginName);
            if (terminatePluginName)
                p.append('\0');
        }
        return p;
    }
};

} // namespace velmora::test
