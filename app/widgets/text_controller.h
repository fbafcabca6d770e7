#pragma once
// The editable text behind an input, held by a screen's state record: the state reads and
// sets the text without knowing the widget that shows it. An input bound to the controller
// (OutlinedTextField::setController) shows every change made here, and writes the operator's
// edits back.

#include <QObject>
#include <QString>

namespace velmora {

class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(QObject *parent = nullptr) : QObject(parent) {}

    QString text() const { return m_text; }
    // A program edit: the input shows it, and nothing that follows the operator's typing
    // starts.
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        emit textChanged(m_text);
    }
    void clear() { setText(QString()); }
    // Asks the input bound to this text for the keyboard focus.
    void requestFocus() { emit focusRequested(); }

signals:
    void textChanged(const QString &text);
    void focusRequested();

private:
    QString m_text;
};

} // namespace velmora
