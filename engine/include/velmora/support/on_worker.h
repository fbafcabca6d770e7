#pragma once
// Runs blocking work (files, a cipher, a lock) on a thread pool and resumes the awaiting
// coroutine on its own thread, from the event loop, once the work is done. The work's value
// is the await's value; what the work throws is thrown at the await.
//
//   QCoro::Task<Loaded> reading = onWorker(*QThreadPool::globalInstance(), [path] { return load(path); });
//   Loaded loaded = co_await reading;
//
// The work runs on another thread: it owns what it touches (captured by value), never the
// caller's object. The task starts at once; awaiting it later is fine.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmora {

template<typename Work, typename T = std::invoke_result_t<Work &>>
QCoro::Task<T> onWorker(QThreadPool &pool, Work work)
{
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    pool.start([promise, outcome, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                outcome->value = true;
            } else {
                outcome->value.emplace(work());
            }
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        promise->finish();
    });
    co_await done;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    if constexpr (!std::is_void_v<T>) {
        T value = std::move(*outcome->value);
        co_return value;
    }
}

} // namespace velmora
