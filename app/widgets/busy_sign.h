#pragma once
// A small turning arc with a line of text: work is under way (a lookup, a connection check).
// It shows only once the work has lasted a moment, so answers that come at once do not make
// the screen flicker; it blocks nothing.

#include <QWidget>

class QLabel;
class QTimer;

namespace velmora {

class BusySign : public QWidget {
    Q_OBJECT
public:
    explicit BusySign(const QString &text, QWidget *parent = nullptr);

    // Busy from now on (shown after the delay), or not (hidden at once).
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    // How long work must last before the sign shows.
    static constexpr int showDelayMs = 150;

private:
    class Arc;
    Arc *m_arc;
    QLabel *m_text;
    QTimer *m_delay;
    bool m_busy = false;
};

} // namespace velmora
