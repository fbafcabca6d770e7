/*
 * Shows a turning arc beside a text once a single-shot delay has run out. setBusy starts or
 * cancels that delay, and its timeout sets the visibility from the busy flag. Showing or hiding
 * the sign in turn starts or stops the arc's own timer, so a hidden sign repaints nothing.
 */
#include "widgets/busy_sign.h"

#include "theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace velmora {

class BusySign::Arc : public QWidget {
public:
    explicit Arc(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(20, 20);
        m_turn.setInterval(40);
        connect(&m_turn, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees, 40 ms apart, make one turn in about half a second.
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // Turns only while it is on screen.
    void showEvent(QShowEvent *) override { m_turn.start(); }
    void hideEvent(QHideEvent *) override { m_turn.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus makes
        // the arc turn clockwise. The 2 px inset keeps the 3 px pen inside the widget.
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_turn;
    int m_angle = 0;
};

BusySign::BusySign(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_arc(new Arc(this))
    , m_text(new QLabel(text, this))
    , m_delay(new QTimer(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    row->addWidget(m_arc);
    row->addWidget(m_text);
    row->addStretch();
    m_text->setFont(pixelFont(m_text->font(), fontSizes::body));
    m_text->setObjectName(QStringLiteral("busyText"));
    m_delay->setSingleShot(true);
    m_delay->setInterval(showDelayMs);
    connect(m_delay, &QTimer::timeout, this, [this] { setVisible(m_busy); });
    // Keeps its room while hidden, so the layout below does not jump when it shows.
    QSizePolicy keep = sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    setSizePolicy(keep);
    hide();
}

void BusySign::setBusy(bool busy)
{
    // A repeated call with the same value must not restart the delay, or frequent calls would put
    // off the sign again and again.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        m_delay->start();
    } else {
        m_delay->stop();
        hide();
    }
}

} // namespace velmora
