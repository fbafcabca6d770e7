#pragma once
// The message area at the bottom of a screen: short messages shown over the content, one at a
// time, each for its own duration, in the order they were asked for.

#include <QLabel>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace velmora {

class ScaffoldMessenger : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{4000};

    // Lies over `host`, along its bottom edge, and follows its size.
    explicit ScaffoldMessenger(QWidget *host);

    void showSnackBar(const QString &text, std::chrono::milliseconds duration = defaultDuration);
    // Removes the message on show and every waiting one.
    void clearSnackBars();

    // The message on show, or an empty text.
    QString currentText() const;
    qsizetype pendingCount() const { return m_queue.size(); }

signals:
    void snackBarShown(const QString &text);
    void snackBarHidden(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Message {
        QString text;
        std::chrono::milliseconds duration;
    };
    void showNext();
    void hideCurrent();
    void place();

    QLabel *m_text = nullptr;
    QTimer m_timer;
    QQueue<Message> m_queue;
    bool m_showing = false;
};

// What a screen keeps to reach its message area; empty while the area does not exist.
class ScaffoldMessengerKey {
public:
    ScaffoldMessenger *currentState() const { return m_messenger.data(); }
    void attach(ScaffoldMessenger *messenger) { m_messenger = messenger; }

private:
    QPointer<ScaffoldMessenger> m_messenger;
};

} // namespace velmora
