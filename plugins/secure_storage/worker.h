#pragma once
// Runs blocking work (files, the cipher) on a thread pool and resumes the awaiting coroutine
// on its own thread once it is done. What the work throws is thrown at the await.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace velmora::secure_storage {

inline QCoro::Task<> runOn(QThreadPool &pool, std::function<void()> work)
{
    auto failure = std::make_shared<std::exception_ptr>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    pool.start([promise, failure, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            *failure = std::current_exception();
        }
        promise->finish();
    });
    co_await done;
    if (*failure)
        std::rethrow_exception(*failure);
}

} // namespace velmora::secure_storage
