#pragma once
// Field readers and the byte writer that every packet codec builds on. Readers take a byte
// view and an offset and give the value and the count of bytes consumed; a read past the
// end raises RangeError, malformed UTF-8 raises FormatException.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <utility>

namespace velmora::mysql {

// Raises RangeError unless `count` bytes are present at `offset`.
void requireBytes(QByteArrayView bytes, qsizetype offset, qsizetype count);

quint8 readUint8(QByteArrayView bytes, qsizetype offset);
quint16 readUint16(QByteArrayView bytes, qsizetype offset);
quint32 readUint24(QByteArrayView bytes, qsizetype offset);
quint32 readUint32(QByteArrayView bytes, qsizetype offset);
quint64 readUint64(QByteArrayView bytes, qsizetype offset);
QByteArrayView readBytes(QByteArrayView bytes, qsizetype offset, qsizetype count);

// Strict UTF-8 decoding: malformed input raises FormatException.
QString decodeUtf8(QByteArrayView bytes);
// Well-formed UTF-8: no overlong forms, surrogates, values above U+10FFFF or cut sequences.
bool isValidUtf8(QByteArrayView bytes);
// Text of bytes already found valid; a leading byte-order mark stays part of the text.
QString fromCheckedUtf8(QByteArrayView bytes);
// The same into `out`, which has room for bytes.size() units; gives the units written.
qsizetype decodeCheckedUtf8(QByteArrayView bytes, char16_t *out);

// Length-encoded integer: value and bytes consumed.
std::pair<quint64, qsizetype> getVariableEncInt(QByteArrayView bytes, qsizetype offset);
// A length-encoded value where a machine integer is needed: above 2^63-1 becomes 2^63-1.
qint64 clampToInt64(quint64 value);

std::pair<QString, qsizetype> getUtf8LengthEncodedString(QByteArrayView bytes, qsizetype offset);
// The byte run is a view onto `bytes`, not a copy.
std::pair<QByteArrayView, qsizetype> getLengthEncodedBytes(QByteArrayView bytes, qsizetype offset);
// Consumed counts the terminator, also when the input ends without one.
std::pair<QString, qsizetype> getUtf8NullTerminatedString(QByteArrayView bytes, qsizetype offset);
QString getUtf8StringEOF(QByteArrayView bytes, qsizetype offset);

// Growable little-endian byte writer for payload encoders.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(qsizetype reserve) { m_bytes.reserve(reserve); }

    void writeUint8(quint8 v);
    void writeUint16(quint16 v);
    void writeUint32(quint32 v);
    void writeUint64(quint64 v);
    void writeBytes(QByteArrayView bytes);
    void writeZeros(qsizetype count);

    const QByteArray &bytes() const & { return m_bytes; }
    QByteArray takeBytes() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
};

void writeVariableEncInt(ByteWriter &writer, quint64 value);

// How much of a server-chosen packet or name an error message shows.
inline constexpr qsizetype previewLimit = 64;

// Bytes written as their decimal values, "[1, 0, 0, 2, 7]", for error messages: the first
// 64, then " and N more bytes".
QString byteListText(QByteArrayView bytes);
// A name from the server for an error message: its first 64 characters, then
// "... and N more characters".
QString namePreview(const QString &name);
// The same with another limit.
QString textPreview(const QString &text, qsizetype limit);

// How much of an error packet's message is kept: a server's own messages stay under 512 bytes.
inline constexpr qsizetype errorMessageLimit = 512;

} // namespace velmora::mysql
