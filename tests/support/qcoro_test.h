#pragma once
// Runs a QCoro task to completion inside a local event loop, with a time limit, so that
// tests can drive coroutines without a running application loop.
//
//   auto conn = velmora::test::runTask(MySQLConnection::createConnection(...));
//   velmora::test::runTask(conn->connect());             // rethrows what the task threw
//   auto r = velmora::test::tryRunTask(task);            // TaskOutcome: value or exception_ptr
//
// A task that does not finish in time makes the test fail (TaskTimedOut is thrown); the
// task is left running detached and must not touch the caller's stack.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace velmora::test {

struct TaskTimedOut : std::runtime_error {
    TaskTimedOut() : std::runtime_error("task did not finish within the test's time limit") {}
};

template<typename T>
struct TaskOutcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool ok() const { return !error; }
};

namespace detail {

template<typename T>
struct TaskState {
    TaskOutcome<T> outcome;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->outcome.value = true;
        } else {
            state->outcome.value.emplace(co_await task);
        }
    } catch (...) {
        state->outcome.error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace detail

// Runs the task and gives its value or the exception it threw; throws TaskTimedOut when
// the limit passes first.
template<typename T>
TaskOutcome<T> tryRunTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto state = std::make_shared<detail::TaskState<T>>();
    // The driver starts eagerly and runs up to its first real wait.
    auto driver = detail::drive<T>(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(limit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        throw TaskTimedOut();
    // Let deleteLater() and queued clean-ups of the finished task run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return std::move(state->outcome);
}

// Runs the task and gives its value, rethrowing whatever it threw.
template<typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto outcome = tryRunTask<T>(std::move(task), limit);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// Runs the event loop for a while (lets a scripted peer or queued work proceed).
inline void spinEventLoop(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace velmora::test
