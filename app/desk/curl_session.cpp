/*
 * Drives libcurl transfers from the Qt event loop. start adds a transfer's easy handle to the
 * multi handle; curl then says through onSocket and onTimer which sockets and what deadline to
 * watch, and the notifiers and the timer report back through act. After each act, collectFinished
 * hands the transfers that ended to stop, which detaches them and queues the resumption of the
 * waiting coroutine. A transfer's m_session marks it as running, which lets either the transfer or
 * the session be destroyed first.
 */
#include "desk/curl_session.h"

#include <QSocketNotifier>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// The static makes the global set-up run once, even with several threads, and keeps its result, so
// after a failure every later call throws too.
void initialiseCurlOnce()
{
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        throw std::bad_alloc();
}

} // namespace

// ---- one transfer ------------------------------------------------------------------------

CurlSession::Transfer::Transfer() : m_easy((initialiseCurlOnce(), curl_easy_init()))
{
    if (!m_easy)
        throw std::bad_alloc();
    // collectFinished gets from curl's handle back to this object through this pointer.
    curl_easy_setopt(m_easy, CURLOPT_PRIVATE, this);
}

CurlSession::Transfer::~Transfer()
{
    // The handle must leave the multi handle before it is cleaned up. m_session is null for a
    // transfer that was never started, was refused or has ended, and then only the cleanup
    // remains.
    if (m_session) {
        curl_multi_remove_handle(m_session->m_multi, m_easy);
        m_session->m_transfers.erase(this);
    }
    curl_easy_cleanup(m_easy);
}

void CurlSession::Transfer::finish(CURLcode result)
{
    if (m_done)
        return;
    m_done = true;
    m_result = result;
    // Queued, so that the coroutine, which may destroy this transfer, does not resume while stop
    // or curl is still on the stack. If nobody waits yet, the lambda does nothing and await_ready
    // later sees m_done.
    QMetaObject::invokeMethod(
        &m_resumer,
        [this] {
            if (m_waiter)
                std::exchange(m_waiter, {}).resume();
        },
        Qt::QueuedConnection);
}

// ---- the session -------------------------------------------------------------------------

CurlSession::CurlSession() : m_multi((initialiseCurlOnce(), curl_multi_init()))
{
    if (!m_multi)
        throw std::bad_alloc();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlSession::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlSession::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlSession::~CurlSession()
{
    // With m_session cleared, a transfer that outlives the session does not reach back into it
    // when it is stopped or destroyed.
    for (Transfer *transfer : std::exchange(m_transfers, {})) {
        curl_multi_remove_handle(m_multi, transfer->m_easy);
        transfer->m_session = nullptr;
        transfer->finish(CURLE_ABORTED_BY_CALLBACK);
    }
    // Cleaning up closes the connections kept for reuse, which reports their sockets gone.
    curl_multi_cleanup(m_multi);
    for (auto &[socket, watch] : m_sockets) {
        delete watch.read;
        delete watch.write;
    }
}

void CurlSession::start(Transfer &transfer)
{
    const CURLMcode added = curl_multi_add_handle(m_multi, transfer.m_easy);
    if (added != CURLM_OK) {
        transfer.finish(CURLE_FAILED_INIT);
        return;
    }
    transfer.m_session = this;
    m_transfers.insert(&transfer);
}

void CurlSession::stop(Transfer &transfer, CURLcode result)
{
    CurlSession *session = std::exchange(transfer.m_session, nullptr);
    if (!session)
        return;
    curl_multi_remove_handle(session->m_multi, transfer.m_easy);
    session->m_transfers.erase(&transfer);
    transfer.finish(result);
}

int CurlSession::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    static_cast<CurlSession *>(self)->watch(socket, what);
    return 0;
}

int CurlSession::onTimer(CURLM *, long milliseconds, void *self)
{
    // curl asks for a call after `milliseconds`, or for none (-1); zero means as soon as
    // possible, which must still not be from inside this callback.
    QTimer &timer = static_cast<CurlSession *>(self)->m_timer;
    // The wait is capped at 24 hours, 86,400,000 ms, so that it fits the int the timer takes.
    if (milliseconds < 0)
        timer.stop();
    else
        timer.start(int(std::min<long>(milliseconds, 24L * 3600 * 1000)));
    return 0;
}

void CurlSession::dropNotifier(QSocketNotifier *&notifier)
{
    if (!notifier)
        return;
    // It may be the one whose signal is being delivered: switched off now, deleted later.
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

void CurlSession::watch(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const auto found = m_sockets.find(socket);
        if (found != m_sockets.end()) {
            dropNotifier(found->second.read);
            dropNotifier(found->second.write);
            m_sockets.erase(found);
        }
        return;
    }
    Watch &w = m_sockets[socket];
    const auto set = [this, socket](QSocketNotifier *&notifier, QSocketNotifier::Type type, bool on, int event) {
        if (on && !notifier) {
            notifier = new QSocketNotifier(qintptr(socket), type);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                             [this, socket, event] { act(socket, event); });
        }
        // A direction curl no longer wants is switched off but kept, ready to be switched on again
        // without a new notifier.
        if (notifier && notifier->isEnabled() != on)
            notifier->setEnabled(on);
    };
    set(w.read, QSocketNotifier::Read, what & CURL_POLL_IN, CURL_CSELECT_IN);
    set(w.write, QSocketNotifier::Write, what & CURL_POLL_OUT, CURL_CSELECT_OUT);
}

void CurlSession::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    collectFinished();
}

void CurlSession::collectFinished()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Removing the handle in stop invalidates curl's message, so the result is passed by value
        // and message is not read afterwards.
        Transfer *transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer)
            stop(*transfer, message->data.result);
    }
}

} // namespace velmora
