#pragma once
// A single-line input in the desk's look: an outlined, rounded border, a leading icon, a label
// that rests inside the empty field and floats onto the border once the field has focus or
// text, and a message line under the field that a form fills when it runs the validators.

#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QValidator>
#include <QWidget>

#include <functional>

class QLabel;

namespace velmora {

class TextController;

// Drops every character that does not match `allowed` (a pattern for ONE character) and
// keeps the rest in order, for typed and pasted text alike.
class CharacterFilterValidator : public QValidator {
    Q_OBJECT
public:
    explicit CharacterFilterValidator(QRegularExpression allowed, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
    // The text as the filter would let it in.
    QString filtered(const QString &text) const;

private:
    QRegularExpression m_allowed;
};

class OutlinedTextField : public QWidget {
    Q_OBJECT
public:
    // Answers the message to show under the field, or an empty text when the value is fine.
    using Validator = std::function<QString(const QString &)>;

    explicit OutlinedTextField(const QString &label, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const { return m_edit->text(); }
    // A program edit: emits no textEdited, so it starts nothing that follows the operator.
    void setText(const QString &text);
    // Binds the input to `controller`: it shows the controller's text (as a program edit),
    // writes the operator's edits back and takes the focus when the controller asks.
    void setController(TextController *controller);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    void setLeadingIcon(const QIcon &icon);

    // Only characters matching `oneCharacter` get in (typed or pasted); e.g. "[0-9]".
    void setAllowedCharacters(const QRegularExpression &oneCharacter);

    void setBorderRadius(qreal radius);
    void setBorderColor(const QColor &color);
    void setBorderWidth(qreal width);
    void setContentPadding(int padding);

    // Runs only when asked (validate()), never while typing.
    void setValidator(Validator validator);
    // Runs the validator, shows its message (or hides the old one); true when it passed.
    bool validate();
    QString errorText() const;

    bool labelFloating() const;

signals:
    void textEdited(const QString &text);
    void returnPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateMargins();
    QRectF borderRect() const;
    // Drops the line edit's undo history (at the start of a new entry).
    void forgetEarlierEntries();

    QLineEdit *m_edit = nullptr;
    QLabel *m_error = nullptr;
    QPointer<TextController> m_controller;
    QString m_label;
    QString m_shownText; // the text as of the last change, to tell a real edit
    QIcon m_icon;
    Validator m_validator;
    bool m_followInput = false;
    qreal m_radius = 40;
    QColor m_borderColor;
    qreal m_borderWidth = 0.5;
    int m_padding = 16;
};

} // namespace velmora
