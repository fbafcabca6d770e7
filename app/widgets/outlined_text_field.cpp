#include "widgets/outlined_text_field.h"

#include "theme/theme.h"
#include "widgets/text_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmora {

CharacterFilterValidator::CharacterFilterValidator(QRegularExpression allowed, QObject *parent)
    : QValidator(parent)
    , m_allowed(QRegularExpression::anchoredPattern(allowed.pattern()), allowed.patternOptions())
{
}

QString CharacterFilterValidator::filtered(const QString &text) const
{
    QString out;
    out.reserve(text.size());
    // Walk by code point so a character outside the basic plane is judged (and dropped) whole.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString ch = text.mid(i, len);
        if (m_allowed.match(ch).hasMatch())
            out += ch;
        i += len;
    }
    return out;
}

QValidator::State CharacterFilterValidator::validate(QString &input, int &pos) const
{
    // The line edit takes a changed text from its validator, so rejected characters vanish
    // on entry and the cursor stays after the last character that got in.
    const QString before = filtered(input.left(pos));
    input = before + filtered(input.mid(pos));
    pos = int(before.size());
    return Acceptable;
}

OutlinedTextField::OutlinedTextField(const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_borderColor(colours::inputBorder)
{
    // Texts readable at a desk: the input and its resting label at body size, the floating
    // label and the message at label size.
    setFont(pixelFont(font(), fontSizes::body));
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_edit->installEventFilter(this);
    m_edit->setAccessibleName(label);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorText"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(colours::notFound.name()));
    m_error->setFont(pixelFont(font(), fontSizes::label));
    m_error->hide();

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(4);
    outer->addWidget(m_edit);
    outer->addWidget(m_error);
    updateMargins();

    setFocusProxy(m_edit);
    // As high as its text and message need, never squeezed by a crowded column.
    setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // The line edit reports an edit even when its filter dropped every character typed; an
    // edit that changed nothing is no edit (it must start nothing). It reports the edit
    // before the change, so m_shownText still holds the text before it.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text == m_shownText)
            return;
        // The controller holds the new text before anybody hears of the edit.
        if (m_controller)
            m_controller->setText(text);
        emit textEdited(text);
        // A message, once shown, follows what the operator types: it goes when the input
        // is filled and comes back when it is emptied again.
        if (m_followInput)
            validate();
        // An edit that leaves at most one character begins a new entry (the next HN typed
        // over the last one): undo goes back to its start, no further. The line edit keeps
        // every edit since its text was last set, a command per character, all day long.
        // Once the line edit has finished this edit.
        if (text.size() <= 1)
            QMetaObject::invokeMethod(this, &OutlinedTextField::forgetEarlierEntries, Qt::QueuedConnection);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, &OutlinedTextField::returnPressed);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_shownText = text;
        if (m_controller)
            m_controller->setText(text);
        update();
    });
}

void OutlinedTextField::setController(TextController *controller)
{
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (!controller)
        return;
    setText(controller->text());
    connect(controller, &TextController::textChanged, this, [this](const QString &text) {
        if (text != m_edit->text())
            setText(text);
    });
    connect(controller, &TextController::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void OutlinedTextField::setText(const QString &text)
{
    // A text set by the program (the next patient's empty form) is not the operator's answer
    // to a message.
    m_followInput = false;
    m_edit->setText(text);
    update();
}

void OutlinedTextField::forgetEarlierEntries()
{
    if (!m_edit->isUndoAvailable())
        return;
    // Setting the same text drops the line edit's history and changes nothing else: no edit,
    // no change of text. Keys typed in the same burst (a scanner) go with the history.
    const int cursor = m_edit->cursorPosition();
    const int selectionStart = m_edit->selectionStart();
    const int selectionLength = m_edit->selectionLength();
    m_edit->setText(m_edit->text());
    if (selectionStart >= 0)
        m_edit->setSelection(cursor == selectionStart ? selectionStart + selectionLength : selectionStart,
                             cursor == selectionStart ? -selectionLength : selectionLength);
    else
        m_edit->setCursorPosition(cursor);
}

void OutlinedTextField::setLabel(const QString &label)
{
    m_label = label;
    m_edit->setAccessibleName(label);
    updateMargins();
    update();
}

void OutlinedTextField::setLeadingIcon(const QIcon &icon)
{
    m_icon = icon;
    updateMargins();
    update();
}

void OutlinedTextField::setAllowedCharacters(const QRegularExpression &oneCharacter)
{
    m_edit->setValidator(new CharacterFilterValidator(oneCharacter, m_edit));
}

void OutlinedTextField::setBorderRadius(qreal radius)
{
    m_radius = radius;
    updateMargins();
    update();
}

void OutlinedTextField::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    update();
}

void OutlinedTextField::setBorderWidth(qreal width)
{
    m_borderWidth = width;
    update();
}

void OutlinedTextField::setContentPadding(int padding)
{
    m_padding = padding;
    updateMargins();
}

void OutlinedTextField::setValidator(Validator validator)
{
    m_validator = std::move(validator);
}

bool OutlinedTextField::validate()
{
    const QString message = m_validator ? m_validator(text()) : QString();
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    if (!message.isEmpty())
        m_followInput = true;
    // Assistive technology reads the message with the input: as its description, and through
    // the label relation between the two while the message shows.
    m_error->setBuddy(message.isEmpty() ? nullptr : m_edit);
    m_edit->setAccessibleDescription(message);
    return message.isEmpty();
}

QString OutlinedTextField::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

bool OutlinedTextField::labelFloating() const
{
    return m_edit->hasFocus() || !m_edit->text().isEmpty();
}

void OutlinedTextField::updateMargins()
{
    const QFontMetrics fm(font());
    // Room above the box for the floating label, which sits across the top border line.
    const int top = fm.height() / 2 + 2;
    const int side = int(qMin<qreal>(m_radius, 24) / 2);
    const int iconRoom = m_icon.isNull() ? 0 : 24 + 8;
    auto *outer = static_cast<QVBoxLayout *>(layout());
    outer->setContentsMargins(0, top, 0, 0);
    // The line edit keeps the inner space; the border is painted around it.
    m_edit->setTextMargins(side + m_padding / 2 + iconRoom, m_padding, side + m_padding / 2, m_padding);
    m_error->setContentsMargins(side + m_padding / 2, 0, 0, 0);
    update();
}

QRectF OutlinedTextField::borderRect() const
{
    const qreal half = m_borderWidth / 2;
    return QRectF(m_edit->geometry()).adjusted(half, half, -half, -half);
}

void OutlinedTextField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = borderRect();
    const qreal radius = qMin(m_radius, box.height() / 2);

    const QMargins tm = m_edit->textMargins();
    const qreal textLeft = m_edit->geometry().left() + tm.left();

    QFont labelFont = font();
    const bool floating = labelFloating();
    if (floating)
        labelFont.setPixelSize(fontSizes::label);
    const QFontMetricsF lfm(labelFont);
    const qreal labelWidth = lfm.horizontalAdvance(m_label);

    // The border, with a gap in the top line where the floating label sits.
    QPainterPath border;
    border.addRoundedRect(box, radius, radius);
    p.save();
    if (floating && !m_label.isEmpty()) {
        QPainterPath gap;
        gap.addRect(QRectF(textLeft - 4, box.top() - lfm.height(), labelWidth + 8, lfm.height() * 2));
        QPainterPath clip;
        clip.addRect(rect());
        p.setClipPath(clip.subtracted(gap));
    }
    p.setPen(QPen(m_borderColor, m_borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
    p.restore();

    if (!m_icon.isNull()) {
        const QRect iconRect(int(m_edit->geometry().left() + tm.left() - 32), int(box.center().y() - 12), 24, 24);
        m_icon.paint(&p, iconRect);
    }

    if (!m_label.isEmpty()) {
        p.setFont(labelFont);
        p.setPen(floating && m_edit->hasFocus() ? palette().color(QPalette::Highlight)
                                                : palette().color(QPalette::PlaceholderText));
        if (floating) {
            p.drawText(QPointF(textLeft, box.top() + lfm.ascent() / 2 - lfm.descent() / 2), m_label);
        } else {
            p.drawText(QRectF(textLeft, box.top(), box.width(), box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       m_label);
        }
    }
}

bool OutlinedTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
