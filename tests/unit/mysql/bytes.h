#pragma once
// Byte tables for protocol tests: hex with blanks, "0a 00 00 01 ff".

#include <QByteArray>

#include <initializer_list>

namespace velmora::test {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A framed packet: 3-byte length, sequence id, payload.
inline QByteArray framed(quint8 sequence, const QByteArray &payload)
{
    QByteArray out;
    const auto n = payload.size();
    out.append(char(n & 0xFF)).append(char((n >> 8) & 0xFF)).append(char((n >> 16) & 0xFF)).append(char(sequence));
    return out + payload;
}

// A length-encoded string of a short text.
inline QByteArray lenenc(const QByteArray &text)
{
    return QByteArray(1, char(text.size())) + text;
}

} // namespace velmora::test
