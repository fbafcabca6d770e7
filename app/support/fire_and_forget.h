#pragma once
// Starting a task that nobody awaits.
//
// QCoro drops the exception of a task whose result is never awaited, so a failure of a lookup
// started by a keystroke, of an upload or of a start-up step would vanish without a trace.
// Every such task is started through startDetached(), which awaits it in a coroutine of its
// own and writes whatever it throws to the console as an unhandled failure.

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <utility>

namespace velmora {

// Turns a caught failure into the text written on the console. The application replaces it
// at start-up with the one text form every screen uses; the default reads std::exception.
using FailureDescriber = std::function<QString(std::exception_ptr)>;

inline FailureDescriber &unhandledFailureDescriber()
{
    static FailureDescriber describer = [](std::exception_ptr failure) -> QString {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("unknown failure");
        }
    };
    return describer;
}

// Writes one console line for a failure that no caller handled.
inline void reportUnhandledFailure(std::exception_ptr failure)
{
    QString text;
    try {
        text = unhandledFailureDescriber()(failure);
    } catch (...) {
        text = QStringLiteral("unknown failure");
    }
    qWarning().noquote() << QStringLiteral("Unhandled failure: %1").arg(text);
}

namespace detail {
template<typename T>
QCoro::Task<> awaitDetached(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUnhandledFailure(std::current_exception());
    }
}
} // namespace detail

// Runs `task` to its end without anyone awaiting it; its result is dropped and a failure is
// reported on the console. The task keeps running after this returns.
template<typename T>
void startDetached(QCoro::Task<T> task)
{
    // The runner starts at once and frees itself when it finishes; dropping its handle here
    // does not cancel it.
    (void)detail::awaitDetached(std::move(task));
}

} // namespace velmora
