#pragma once
// A scripted byte stream and a fake clock for the MySQL connection: the server's side is a
// list of steps (expect these bytes written, give these bytes to read, stay silent for a
// while, end the stream, flood), time passes only when the script or the simulation says
// so, and no test sleeps.
//
//   FakeClock clock;
//   Script script(clock);
//   script.read(greeting).expectPacket().read(ok).expectWrite(charsetStatement).read(ok);
//   auto c = simulate(script, MySQLConnection::createConnection(script.stream(), clock, ...));
//
// simulate() runs a task to its end: it lets queued work run, tells the stream's listener
// when the script has something for it, and otherwise moves the clock to the next alarm.

#include "mysql/mysql_client/byte_stream.h"

#include <QCoreApplication>
#include <QString>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::test {

class FakeClock final : public Clock {
public:
    TimePoint now() const override { return m_now; }

    std::unique_ptr<Alarm> makeAlarm(AlarmListener *listener) override
    {
        return std::make_unique<FakeAlarm>(this, listener);
    }

    // Time passes without any alarm getting a chance to run (a thread busy reading).
    void elapse(std::chrono::nanoseconds d) { m_now += d; }

    // Time passes; alarms due on the way fire in their order.
    void advance(std::chrono::nanoseconds d)
    {
        const TimePoint end = m_now + d;
        while (FakeAlarm *a = _earliest()) {
            if (*a->when > end)
                break;
            m_now = std::max(m_now, *a->when);
            a->when.reset();
            a->listener->onAlarm(); // may destroy the alarm
        }
        m_now = end;
    }

    // Moves to the next alarm and fires it; false when none is set.
    bool advanceToNextAlarm()
    {
        FakeAlarm *a = _earliest();
        if (!a)
            return false;
        advance(std::max<std::chrono::nanoseconds>(*a->when - m_now, std::chrono::nanoseconds(0)));
        return true;
    }

    std::chrono::nanoseconds elapsedSince(TimePoint start) const { return m_now - start; }

private:
    struct FakeAlarm final : Alarm {
        FakeAlarm(FakeClock *c, AlarmListener *l) : clock(c), listener(l) { clock->m_alarms.push_back(this); }
        ~FakeAlarm() override { std::erase(clock->m_alarms, this); }
        void setAt(TimePoint t) override { when = t; }
        void cancel() override { when.reset(); }
        FakeClock *clock;
        AlarmListener *listener;
        std::optional<TimePoint> when;
    };

    FakeAlarm *_earliest() const
    {
        FakeAlarm *best = nullptr;
        for (FakeAlarm *a : m_alarms)
            if (a->when && (!best || *a->when < *best->when))
                best = a;
        return best;
    }

    TimePoint m_now = TimePoint(std::chrono::hours(1));
    std::vector<FakeAlarm *> m_alarms;
};

class Script;

class ScriptedStream final : public ByteStream {
public:
    explicit ScriptedStream(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    ~ScriptedStream() override;

    void connectToHost(const QString &host, quint16 port) override;
    State state() const override { return m_state; }
    bool startReading() override;
    qint64 read(char *data, qint64 maxSize) override;
    bool write(QByteArrayView bytes) override;
    qint64 bytesToWrite() const override;
    void close() override { m_state = State::closed; }
    bool remoteClosed() const override { return m_remoteClosed; }
    QString errorString() const override { return m_error; }

    void notify() { notifyListener(); }

private:
    friend class Script;
    std::shared_ptr<Script> m_script;
    State m_state = State::unconnected;
    bool m_reading = false;
    bool m_remoteClosed = false;
    QString m_error;
};

class Script : public std::enable_shared_from_this<Script> {
public:
    struct Step {
        enum Kind { accept, refuse, read, expectWrite, expectPacket, pause, end, fail, flood, holdWrites } kind;
        QByteArray bytes;
        std::chrono::nanoseconds time{};
        QString error;
    };

    static std::shared_ptr<Script> make(FakeClock &clock) { return std::shared_ptr<Script>(new Script(clock)); }

    // The connection attempt is answered (the default when the script starts otherwise).
    Script &accept() { return add({Step::accept}); }
    Script &refuse(QString error) { return add({Step::refuse, {}, {}, std::move(error)}); }
    // Bytes for the client to read, at most `chunkSize` per read.
    Script &read(QByteArray bytes) { return add({Step::read, std::move(bytes)}); }
    // The client writes exactly these bytes next; reads wait until it has.
    Script &expectWrite(QByteArray bytes) { return add({Step::expectWrite, std::move(bytes)}); }
    // The client writes one whole packet next, whatever it holds.
    Script &expectPacket() { return add({Step::expectPacket}); }
    // The server says nothing for this long.
    Script &pause(std::chrono::nanoseconds d) { return add({Step::pause, {}, d}); }
    Script &end() { return add({Step::end}); }
    Script &fail(QString error) { return add({Step::fail, {}, {}, std::move(error)}); }
    // From here on every read fills the buffer with `bytes` repeated, and `perRead` passes
    // with each read, with no alarm let run.
    Script &flood(QByteArray bytes, std::chrono::nanoseconds perRead)
    {
        return add({Step::flood, std::move(bytes), perRead});
    }
    // Whatever the client writes from here on stays unsent.
    Script &holdWrites() { return add({Step::holdWrites}); }

    std::unique_ptr<ScriptedStream> stream()
    {
        auto s = std::make_unique<ScriptedStream>(shared_from_this());
        m_stream = s.get();
        return s;
    }

    FakeClock &clock() { return m_clock; }
    qint64 chunkSize = 1 << 20;
    QByteArray written; // everything the client wrote
    int reads = 0;      // reads that gave bytes
    bool closed() const { return !m_stream || m_stream->state() == ByteStream::State::closed; }
    bool finished() const { return m_steps.empty(); }

    // One step of the world outside the connection; false when nothing can happen any more.
    bool step()
    {
        if (!m_steps.empty() && m_steps.front().kind == Step::pause) {
            const auto d = m_steps.front().time;
            m_steps.pop_front();
            if (m_stream && m_stream->m_state == ByteStream::State::connecting && !m_steps.empty()
                && m_steps.front().kind == Step::accept) {
                m_clock.advance(d);
                if (m_stream && m_stream->m_state == ByteStream::State::connecting) {
                    m_steps.pop_front();
                    m_stream->m_state = ByteStream::State::connected;
                    m_stream->notify();
                }
                return true;
            }
            m_clock.advance(d);
            return true;
        }
        if (m_stream && m_stream->m_reading && m_stream->m_state == ByteStream::State::connected && _readable()) {
            m_stream->notify();
            return true;
        }
        return m_clock.advanceToNextAlarm();
    }

private:
    friend class ScriptedStream;
    explicit Script(FakeClock &clock) : m_clock(clock) {}
    Script &add(Step s)
    {
        m_steps.push_back(std::move(s));
        return *this;
    }
    bool _readable() const
    {
        if (m_steps.empty())
            return false;
        const auto k = m_steps.front().kind;
        return k == Step::read || k == Step::end || k == Step::fail || k == Step::flood;
    }
    void _takeWritten(QByteArrayView bytes)
    {
        m_unmatched.append(bytes);
        while (!m_steps.empty() && !m_unmatched.isEmpty()) {
            Step &s = m_steps.front();
            if (s.kind == Step::expectWrite) {
                const qsizetype n = std::min(s.bytes.size(), m_unmatched.size());
                if (m_unmatched.left(n) != s.bytes.left(n)) {
                    ADD_FAILURE() << "the client wrote " << m_unmatched.toHex(' ').toStdString() << "\n    expected "
                                  << s.bytes.toHex(' ').toStdString();
                    m_unmatched.clear();
                    m_steps.pop_front();
                    return;
                }
                s.bytes.remove(0, n);
                m_unmatched.remove(0, n);
                if (s.bytes.isEmpty())
                    m_steps.pop_front();
            } else if (s.kind == Step::expectPacket) {
                if (m_unmatched.size() < 4)
                    return;
                const qsizetype length =
                    4 + (quint8(m_unmatched[0]) | quint8(m_unmatched[1]) << 8 | quint8(m_unmatched[2]) << 16);
                if (m_unmatched.size() < length)
                    return;
                m_unmatched.remove(0, length);
                m_steps.pop_front();
            } else {
                return; // kept as unmatched; a test may read `written`
            }
        }
    }

    FakeClock &m_clock;
    std::deque<Step> m_steps;
    ScriptedStream *m_stream = nullptr;
    QByteArray m_unmatched;
    bool m_holding = false;
    qsizetype m_floodAt = 0;
};

inline ScriptedStream::~ScriptedStream()
{
    if (m_script->m_stream == this)
        m_script->m_stream = nullptr;
}

inline void ScriptedStream::connectToHost(const QString &, quint16)
{
    auto &steps = m_script->m_steps;
    if (!steps.empty() && steps.front().kind == Script::Step::refuse) {
        m_error = steps.front().error;
        steps.pop_front();
        m_state = State::closed;
        return;
    }
    if (!steps.empty() && steps.front().kind == Script::Step::pause) {
        m_state = State::connecting; // answered after the pause, or never
        return;
    }
    if (!steps.empty() && steps.front().kind == Script::Step::accept)
        steps.pop_front();
    m_state = State::connected;
}

inline bool ScriptedStream::startReading()
{
    m_reading = true;
    return m_script->_readable();
}

inline qint64 ScriptedStream::read(char *data, qint64 maxSize)
{
    if (m_state != State::connected)
        return -1;
    auto &steps = m_script->m_steps;
    while (!steps.empty() && steps.front().kind == Script::Step::holdWrites) {
        m_script->m_holding = true;
        steps.pop_front();
    }
    if (steps.empty())
        return 0;
    Script::Step &s = steps.front();
    switch (s.kind) {
    case Script::Step::read: {
        const qint64 n = std::min({maxSize, qint64(s.bytes.size()), m_script->chunkSize});
        std::copy_n(s.bytes.constData(), n, data);
        s.bytes.remove(0, n);
        if (s.bytes.isEmpty())
            steps.pop_front();
        ++m_script->reads;
        return n;
    }
    case Script::Step::flood: {
        // A flood with no end would hang a client that never looks at its clock: give up
        // after a million reads, which fails the test that relied on the deadline.
        if (++m_script->reads > 1'000'000) {
            m_error = QStringLiteral("flood ran a million reads");
            m_state = State::closed;
            return -1;
        }
        // The pattern runs on across reads, as one endless stream of it.
        const qint64 n = std::min(maxSize, m_script->chunkSize);
        qsizetype &at = m_script->m_floodAt;
        for (qint64 i = 0; i < n; ++i) {
            data[i] = s.bytes[at];
            at = (at + 1) % s.bytes.size();
        }
        m_script->m_clock.elapse(s.time);
        return n;
    }
    case Script::Step::end:
        steps.pop_front();
        m_remoteClosed = true;
        m_error = QStringLiteral("The remote host closed the connection");
        m_state = State::closed;
        return -1;
    case Script::Step::fail:
        m_error = s.error;
        steps.pop_front();
        m_state = State::closed;
        return -1;
    default:
        return 0;
    }
}

inline bool ScriptedStream::write(QByteArrayView bytes)
{
    if (m_state != State::connected)
        return false;
    m_script->written.append(bytes);
    if (!m_script->m_steps.empty() && m_script->m_steps.front().kind == Script::Step::holdWrites) {
        m_script->m_holding = true;
        m_script->m_steps.pop_front();
    }
    if (!m_script->m_holding)
        m_script->_takeWritten(bytes);
    return true;
}

inline qint64 ScriptedStream::bytesToWrite() const
{
    return m_script->m_holding ? 1 : 0;
}

template<typename T>
struct Simulated {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    std::chrono::nanoseconds took{}; // by the fake clock
    bool done = false;
};

namespace detail {
template<typename T>
QCoro::Task<void> simulateDrive(QCoro::Task<T> task, std::shared_ptr<Simulated<T>> out, FakeClock *clock)
{
    const Clock::TimePoint start = clock->now();
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value = true;
        } else {
            out->value.emplace(co_await task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->took = clock->now() - start;
    out->done = true;
}
} // namespace detail

// Runs `task` to its end against the script and its clock. A task that can make no more
// progress (nothing to read, no alarm set) fails the test.
template<typename T>
Simulated<T> simulate(Script &script, QCoro::Task<T> task)
{
    auto out = std::make_shared<Simulated<T>>();
    auto driver = detail::simulateDrive<T>(std::move(task), out, &script.clock());
    for (int turns = 0; !out->done; ++turns) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (out->done)
            break;
        if (turns > 5'000'000 || !script.step()) {
            ADD_FAILURE() << "the task waits for something the script will never give";
            break;
        }
    }
    QCoreApplication::processEvents();
    return std::move(*out);
}

} // namespace velmora::test
