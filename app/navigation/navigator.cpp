#include "navigation/navigator.h"

#include <QStackedWidget>
#include <QWidget>

#include <algorithm>

namespace velmora {

namespace {
constexpr const char *navigatorProperty = "_velmora_navigator";
}

Navigator::Navigator(QStackedWidget *stack, QObject *parent) : QObject(parent), m_stack(stack)
{
    m_stack->setProperty(navigatorProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

Navigator::~Navigator()
{
    if (m_stack) {
        m_stack->setProperty(navigatorProperty, QVariant());
    }
    // Waiting pushes must not wait forever for a navigator that is gone.
    auto pending = std::move(m_pushed);
    m_pushed.clear();
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        finish(*it, QVariant());
    }
}

void Navigator::setRoot(QWidget *page)
{
    if (m_root) {
        m_stack->removeWidget(m_root);
        m_root->deleteLater();
    }
    m_root = page;
    m_stack->insertWidget(0, page);
    if (m_pushed.empty()) {
        m_stack->setCurrentWidget(page);
    }
}

QCoro::Task<QVariant> Navigator::push(QWidget *page)
{
    auto entry = std::make_shared<Entry>();
    entry->page = page;
    m_pushed.push_back(entry);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    page->setFocus();
    emit pushed(page);

    struct ResultAwaiter {
        std::shared_ptr<Entry> entry;
        bool await_ready() const noexcept { return entry->result.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { entry->waiter = waiter; }
        QVariant await_resume() const { return *entry->result; }
        // The pusher's frame can be destroyed while it waits (its owner went away first);
        // the handle must not be resumed after that.
        ~ResultAwaiter()
        {
            if (entry) {
                entry->waiter = {};
            }
        }
    };
    // A named awaiter, awaited into a variable: GCC 12 destroys a temporary awaiter in
    // "co_return co_await" twice, which released the entry early.
    ResultAwaiter awaiter{entry};
    QVariant result = co_await awaiter;
    co_return result;
}

void Navigator::finish(const std::shared_ptr<Entry> &entry, const QVariant &result)
{
    if (entry->result) {
        return;
    }
    entry->result = result;
    if (auto waiter = std::exchange(entry->waiter, {})) {
        waiter.resume();
    }
}

void Navigator::pop(const QVariant &result)
{
    if (m_pushed.empty()) {
        return;
    }
    removeTop(result);
}

void Navigator::popPage(QWidget *page, const QVariant &result)
{
    const auto found = std::find_if(m_pushed.begin(), m_pushed.end(),
                                    [page](const auto &entry) { return entry->page == page; });
    if (found == m_pushed.end()) {
        return;
    }
    while (!m_pushed.empty() && m_pushed.back()->page != page) {
        removeTop(QVariant());
    }
    if (!m_pushed.empty()) {
        removeTop(result);
    }
}

void Navigator::removeTop(const QVariant &result)
{
    std::shared_ptr<Entry> entry = m_pushed.back();
    m_pushed.pop_back();
    QPointer<QWidget> page = entry->page;
    if (page) {
        m_stack->removeWidget(page);
        page->hide();
    }
    QWidget *below = m_pushed.empty() ? m_root.data() : m_pushed.back()->page.data();
    if (below) {
        m_stack->setCurrentWidget(below);
    }
    // Deleted later: the page may be popping itself from one of its own slots.
    if (page) {
        page->deleteLater();
    }
    emit popped(page, result);
    // The stack is settled before the pusher's code goes on, so it may push again at once.
    finish(entry, result);
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(navigatorProperty);
        if (value.isValid()) {
            return qobject_cast<Navigator *>(value.value<QObject *>());
        }
    }
    return nullptr;
}

QWidget *Navigator::current() const
{
    return m_stack ? m_stack->currentWidget() : nullptr;
}

QWidget *Navigator::root() const
{
    return m_root;
}

int Navigator::depth() const
{
    return (m_root ? 1 : 0) + static_cast<int>(m_pushed.size());
}

} // namespace velmora
