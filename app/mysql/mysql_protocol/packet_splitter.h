#pragma once
// Cuts the received byte stream into whole packets. Packets are views onto the chunk (or
// onto the joined carry-over); bytes are copied only when a remainder meets a new chunk.

#include <QByteArray>
#include <QByteArrayView>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmora::mysql {

class PacketSplitter {
public:
    // Calls onPacket(QByteArrayView) for each complete packet of the chunk, in order, each
    // handled to its end before the next is cut. onPacket returns false to stop early
    // (the rest of the chunk is then dropped). The views live only during the call; the
    // chunk's storage may be reused afterwards (what is carried over is copied).
    template<typename OnPacket>
    void split(QByteArrayView chunk, OnPacket &&onPacket);

    const QByteArray &pendingBytes() const { return m_pending; }
    void clear() { m_pending.clear(); }

private:
    QByteArray m_pending;
};

template<typename OnPacket>
void PacketSplitter::split(QByteArrayView chunk, OnPacket &&onPacket)
{
    const auto lengthOf = [](const char *header) {
        quint32 h;
        std::memcpy(&h, header, 4);
        return qsizetype(qFromLittleEndian(h) & 0xFFFFFFu) + 4;
    };
    QByteArrayView work = chunk;
    if (!m_pending.isEmpty()) {
        // Complete the carried-over packet with just the bytes it lacks; the rest of the
        // chunk is then cut in place.
        if (m_pending.size() < 4) {
            const qsizetype take = std::min<qsizetype>(4 - m_pending.size(), work.size());
            m_pending.append(work.first(take));
            work = work.sliced(take);
            if (m_pending.size() < 4)
                return;
        }
        const qsizetype need = lengthOf(m_pending.constData()) - m_pending.size();
        if (work.size() < need) {
            m_pending.append(work);
            return;
        }
        m_pending.append(work.first(need));
        work = work.sliced(need);
        const QByteArray packet = std::exchange(m_pending, QByteArray());
        if (!onPacket(QByteArrayView(packet)))
            return;
    }
    const char *p = work.data();
    const char *const end = p + work.size();
    while (end - p >= 4) {
        const qsizetype length = lengthOf(p);
        if (end - p < length)
            break;
        if (!onPacket(QByteArrayView(p, length)))
            return;
        p += length;
    }
    if (p != end)
        m_pending.append(p, end - p);
}

} // namespace velmora::mysql
