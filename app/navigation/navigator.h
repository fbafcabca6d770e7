#pragma once
// The application's screen stack. The root screen stays at the bottom for the life of the
// process; every other screen is pushed over it and hands a result back when it is popped.

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;
class QWidget;

namespace velmora {

class Navigator : public QObject {
    Q_OBJECT
public:
    // The stack's pages are shown in `stack`; the navigator does not own it.
    explicit Navigator(QStackedWidget *stack, QObject *parent = nullptr);
    ~Navigator() override;

    // Puts the screen at the bottom of the stack (replacing an earlier root).
    void setRoot(QWidget *page);

    // Shows `page` over the current screen and completes with the result handed to pop()
    // when the page is closed. The stack owns the page and deletes it when it is popped.
    // If the navigator goes away first, the task completes with an invalid QVariant.
    QCoro::Task<QVariant> push(QWidget *page);

    // Closes the topmost pushed screen with `result`. Does nothing on the root alone.
    void pop(const QVariant &result = {});

    // Closes `page` (which must be on the stack above the root) with `result`, together with
    // every page above it; those pages complete with an invalid QVariant.
    void popPage(QWidget *page, const QVariant &result = {});

    // The navigator whose stack holds `widget` (searched through its parents), or null.
    static Navigator *of(const QWidget *widget);

    QWidget *current() const;
    QWidget *root() const;
    // Number of screens on the stack, the root included.
    int depth() const;

signals:
    void pushed(QWidget *page);
    // Emitted after a page has been taken off the stack, before its push() completes.
    void popped(QWidget *page, const QVariant &result);

private:
    // One pushed page and the push() waiting for its result.
    struct Entry {
        QPointer<QWidget> page;
        std::optional<QVariant> result;
        std::coroutine_handle<> waiter;
    };
    void removeTop(const QVariant &result);
    static void finish(const std::shared_ptr<Entry> &entry, const QVariant &result);

    QPointer<QStackedWidget> m_stack;
    QPointer<QWidget> m_root;
    std::vector<std::shared_ptr<Entry>> m_pushed;
};

} // namespace velmora
