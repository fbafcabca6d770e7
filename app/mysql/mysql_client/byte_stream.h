#pragma once
// What the MySQL connection needs of its transport, and of time: a byte stream that tells
// its one listener when something may have changed, and a clock with an alarm. The product
// uses TcpStream and the steady clock; tests use a scripted stream and a fake clock, so that
// every time limit of the connection is tested without sleeping.

#include <QByteArrayView>
#include <QString>
#include <QtCore/qnamespace.h>

#include <chrono>
#include <memory>

namespace velmora {

// Told by a stream that its state may have changed: connected or failed, something to read
// (or the end of the stream), the kept bytes have left. The listener may destroy the stream
// from inside this call; the stream touches nothing of itself afterwards.
class StreamListener {
public:
    virtual void onStreamActivity() = 0;

protected:
    ~StreamListener() = default;
};

class ByteStream {
public:
    enum class State { unconnected, connecting, connected, closed };

    virtual ~ByteStream() = default;

    void setListener(StreamListener *listener) { m_listener = listener; }

    // Resolves `host` unless it is an address, then connects; ends in connected, or in
    // closed with errorString().
    virtual void connectToHost(const QString &host, quint16 port) = 0;
    virtual State state() const = 0;

    // Readiness is reported only once the owner asks for it; until then whatever arrives
    // waits. True when something arrived meanwhile: read it now.
    virtual bool startReading() = 0;
    // Bytes read (> 0); 0 when nothing is there now; -1 when the stream has ended: the peer
    // closed it (remoteClosed()) or it failed (errorString()).
    virtual qint64 read(char *data, qint64 maxSize) = 0;
    // Sends what the transport takes now and keeps the rest; false on failure.
    virtual bool write(QByteArrayView bytes) = 0;
    virtual qint64 bytesToWrite() const = 0;
    // Closes at once; nothing is reported afterwards.
    virtual void close() = 0;

    virtual bool remoteClosed() const = 0;
    virtual QString errorString() const = 0;

protected:
    // Last thing a stream does in a handler: the listener may destroy it.
    void notifyListener()
    {
        if (m_listener)
            m_listener->onStreamActivity();
    }

private:
    StreamListener *m_listener = nullptr;
};

// Called by an alarm once its time has come. It may destroy the alarm.
class AlarmListener {
public:
    virtual void onAlarm() = 0;

protected:
    ~AlarmListener() = default;
};

// One pending wake-up. Setting it again replaces the time; it fires at most once per setting,
// from the event loop, never before its time by the clock that made it.
class Alarm {
public:
    virtual ~Alarm() = default;
    virtual void setAt(std::chrono::steady_clock::time_point when) = 0;
    virtual void cancel() = 0;
};

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual std::unique_ptr<Alarm> makeAlarm(AlarmListener *listener) = 0;

    // The steady clock, with alarms on the calling thread's event loop.
    static Clock &steady();
};

// The Qt timer kind for the connection's time limits. Qt's precise timers are multimedia
// timers on Windows: a timer thread (Wine starts one for every lookup) and a finer clock for
// the whole system while one runs; a system timer there keeps within a tick (about 16 ms) of
// its time. On Linux a coarse timer may fire a twentieth of its interval early.
#ifdef _WIN32
inline constexpr Qt::TimerType limitTimerType = Qt::CoarseTimer;
#else
inline constexpr Qt::TimerType limitTimerType = Qt::PreciseTimer;
#endif

} // namespace velmora
