#include "mysql/mysql_client/byte_stream.h"

#include <QObject>
#include <QTimerEvent>

#include <algorithm>

namespace velmora {

namespace {

// A Qt timer on the thread that made the alarm. A timer may fire a little before its time;
// it is then set again for what is left, so the listener never hears of it early.
class TimerAlarm final : public QObject, public Alarm {
public:
    explicit TimerAlarm(AlarmListener *listener) : m_listener(listener) {}
    ~TimerAlarm() override { cancel(); }

    void setAt(std::chrono::steady_clock::time_point when) override
    {
        cancel();
        m_when = when;
        _start();
    }

    void cancel() override
    {
        if (m_timerId != 0)
            killTimer(std::exchange(m_timerId, 0));
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_timerId) {
            QObject::timerEvent(event);
            return;
        }
        killTimer(std::exchange(m_timerId, 0));
        if (std::chrono::steady_clock::now() < m_when) {
            _start();
            return;
        }
        m_listener->onAlarm(); // may destroy this alarm
    }

private:
    void _start()
    {
        using namespace std::chrono;
        const auto left = m_when - steady_clock::now();
        // Rounded up: a timer set for 0 ms would fire before a deadline a few µs away.
        const auto ms = std::max<milliseconds::rep>(0, ceil<milliseconds>(left).count());
        m_timerId = startTimer(milliseconds(ms), limitTimerType);
    }

    AlarmListener *m_listener;
    std::chrono::steady_clock::time_point m_when;
    int m_timerId = 0;
};

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<Alarm> makeAlarm(AlarmListener *listener) override
    {
        return std::make_unique<TimerAlarm>(listener);
    }
};

} // namespace

Clock &Clock::steady()
{
    static SteadyClock clock;
    return clock;
}

} // namespace velmora
