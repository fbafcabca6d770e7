#pragma once
// libcurl's multi interface driven by the Qt event loop of the thread that owns the session:
// sockets are watched with socket notifiers and curl's timer with a QTimer, so transfers run
// without a thread of their own and a coroutine awaits each one.

#include <QObject>
#include <QTimer>

#include <curl/curl.h>

#include <coroutine>
#include <memory>
#include <unordered_map>
#include <unordered_set>

class QSocketNotifier;

namespace velmora {

class CurlSession {
public:
    // One transfer: owns its easy handle from construction to destruction. Destroying it (the
    // awaiting coroutine was dropped) takes it out of the session first.
    class Transfer {
    public:
        Transfer();
        ~Transfer();
        Transfer(const Transfer &) = delete;
        Transfer &operator=(const Transfer &) = delete;

        CURL *easy() const { return m_easy; }
        // CURLE_OK once curl has finished it; anything else when it failed or was stopped.
        CURLcode result() const { return m_result; }

    private:
        friend class CurlSession;
        void finish(CURLcode result);

        CURL *m_easy;
        CURLcode m_result = CURLE_OK;
        bool m_done = false;
        CurlSession *m_session = nullptr; // while it runs in a session
        std::coroutine_handle<> m_waiter;
        // The resumption is queued on this object: it goes with the transfer.
        QObject m_resumer;
    };

    CurlSession();
    // Transfers still running end with CURLE_ABORTED_BY_CALLBACK.
    ~CurlSession();
    CurlSession(const CurlSession &) = delete;
    CurlSession &operator=(const CurlSession &) = delete;

    // Starts the transfer; fails with its result at once if curl refuses it.
    void start(Transfer &transfer);
    // Ends the transfer early with `result` (a limit ran out), in whichever session it runs;
    // nothing when it has ended already. Not from inside a curl callback.
    static void stop(Transfer &transfer, CURLcode result);

    // Awaits the end of a started transfer. The coroutine is resumed from the event loop, never
    // from inside curl.
    struct Finished {
        Transfer &transfer;
        bool await_ready() const noexcept { return transfer.m_done; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { transfer.m_waiter = waiter; }
        CURLcode await_resume() const noexcept { return transfer.m_result; }
    };
    static Finished finished(Transfer &transfer) { return {transfer}; }

private:
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *);
    static int onTimer(CURLM *multi, long milliseconds, void *self);
    void act(curl_socket_t socket, int events);
    void collectFinished();
    void watch(curl_socket_t socket, int what);
    static void dropNotifier(QSocketNotifier *&notifier);

    CURLM *m_multi;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, Watch> m_sockets;
    std::unordered_set<Transfer *> m_transfers;
};

} // namespace velmora
