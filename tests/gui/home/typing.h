#pragma once
// Typing any text into a widget as key presses, also characters that QTest's key map lacks
// (Thai letters and digits, emoji): each character arrives as a key event carrying its text.

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

namespace velmora::test {

inline void typeText(QWidget *widget, const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString ch = text.mid(i, len);
        i += len;
        if (len == 1 && ch.at(0).unicode() < 0x7f) {
            QTest::keyClick(widget, ch.at(0).toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace velmora::test
