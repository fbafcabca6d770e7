#pragma once
// A one-shot result that Qt signal handlers settle and a coroutine awaits.
//
// An operation waits for one of several signals (a frame, an error, a time-out, the other
// side going away); each handler settles the same Completion and the first one wins.
// The waiting coroutine is resumed from the event loop, never from inside the signal that
// settled it, so it may freely delete the object that emitted the signal.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace velmora {

template<typename T>
class Completion {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool settled = false;
    };

public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isSettled() const { return m_state->settled; }

    void resolve(T value) const
    {
        if (m_state->settled)
            return;
        m_state->value.emplace(std::move(value));
        settle();
    }

    template<typename E>
    void reject(E error) const
    {
        if (m_state->settled)
            return;
        m_state->error = std::make_exception_ptr(std::move(error));
        settle();
    }

    bool await_ready() const noexcept { return m_state->settled; }
    void await_suspend(std::coroutine_handle<> waiter) const { m_state->waiter = waiter; }
    T await_resume() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        return std::move(*m_state->value);
    }

private:
    void settle() const
    {
        m_state->settled = true;
        const std::coroutine_handle<> waiter = std::exchange(m_state->waiter, {});
        if (!waiter)
            return;
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        else
            waiter.resume();
    }

    std::shared_ptr<State> m_state;
};

} // namespace velmora
