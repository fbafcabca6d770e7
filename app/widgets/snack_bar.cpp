/*
 * Shows queued messages one at a time in a bar along the bottom of its host widget. A message
 * starts at once when none is showing; otherwise it waits until the timer hides the current one
 * and takes the next from the queue. An event filter on the host keeps the bar in place when the
 * host is resized.
 */
#include "widgets/snack_bar.h"

#include "theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>

namespace velmora {

ScaffoldMessenger::ScaffoldMessenger(QWidget *host) : QWidget(host)
{
    setObjectName(QStringLiteral("scaffoldMessenger"));
    // A QWidget subclass paints a style sheet's background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#scaffoldMessenger { background: %1; border-radius: 4px; }"
                                 "QLabel { color: %2; font-size: %3px; }")
                      .arg(colours::snackBar.name(), colours::onSnackBar.name())
                      .arg(fontSizes::body));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("snackBarText"));
    m_text->setWordWrap(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_text);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        hideCurrent();
        showNext();
    });
    host->installEventFilter(this);
    hide();
}

void ScaffoldMessenger::showSnackBar(const QString &text, std::chrono::milliseconds duration)
{
    m_queue.enqueue({text, duration});
    if (!m_showing)
        showNext();
}

void ScaffoldMessenger::clearSnackBars()
{
    // Emptied before hideCurrent emits its signal, so listeners find no old messages waiting.
    m_queue.clear();
    m_timer.stop();
    hideCurrent();
}

QString ScaffoldMessenger::currentText() const
{
    return m_showing ? m_text->text() : QString();
}

void ScaffoldMessenger::showNext()
{
    if (m_queue.isEmpty())
        return;
    const Message next = m_queue.dequeue();
    m_text->setText(next.text);
    m_showing = true;
    // Placed only after the text is set, because the height depends on how the text wraps.
    place();
    show();
    raise();
    m_timer.start(next.duration);
    emit snackBarShown(next.text);
}

void ScaffoldMessenger::hideCurrent()
{
    // Keeps snackBarHidden to one emission for each message shown.
    if (!m_showing)
        return;
    // Cleared before the signal, so a listener already sees an empty currentText; the label still
    // holds the old text for the argument.
    m_showing = false;
    hide();
    emit snackBarHidden(m_text->text());
}

void ScaffoldMessenger::place()
{
    QWidget *host = parentWidget();
    const int margin = 0;
    const int width = host->width() - 2 * margin;
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    // Sits on the bottom edge: with a host 600 high and a bar 46 high, the top is at 554.
    setGeometry(margin, host->height() - height - margin, width, height);
}

bool ScaffoldMessenger::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_showing)
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
