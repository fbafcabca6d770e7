#include "facilities/alert_dialog_facility.h"

#include "theme/theme.h"
#include "widgets/symbol_icon.h"

#include <velmora/plugins/vector_animation_plugin.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmora {

namespace {

constexpr int openDurationMs = 300;
constexpr int windowMargin = 16;
constexpr int iconSize = 96;
constexpr const char *okThai = "ตกลง";

QColor successGreen()
{
    return colours::alertConfirm;
}

QColor errorRed()
{
    return colours::alertCancel;
}

// A still header icon for when no animation renderer is available.
class StillIcon : public QWidget {
public:
    StillIcon(AlertKind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
    {
        setFixedSize(iconSize, iconSize);
        setObjectName(QStringLiteral("alertIcon"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = m_kind == AlertKind::success ? successGreen() : errorRed();
        const QRectF r = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.setPen(QPen(colour, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawEllipse(r);
        QPainterPath mark;
        if (m_kind == AlertKind::success) {
            mark.moveTo(r.left() + r.width() * 0.27, r.top() + r.height() * 0.53);
            mark.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.69);
            mark.lineTo(r.left() + r.width() * 0.74, r.top() + r.height() * 0.36);
        } else {
            mark.moveTo(r.left() + r.width() * 0.33, r.top() + r.height() * 0.33);
            mark.lineTo(r.right() - r.width() * 0.33, r.bottom() - r.height() * 0.33);
            mark.moveTo(r.right() - r.width() * 0.33, r.top() + r.height() * 0.33);
            mark.lineTo(r.left() + r.width() * 0.33, r.bottom() - r.height() * 0.33);
        }
        p.drawPath(mark);
    }

private:
    AlertKind m_kind;
};

// The alerts' buttons are the screens' filled buttons, at the controls' height, with a label
// that reads at a glance.
QString buttonStyle(const QColor &colour)
{
    return filledButtonStyleSheet(colour) + QStringLiteral("QPushButton { font-size: 16px; min-width: 72px; }");
}

// Screen readers announce an alert by its role; a plain widget would be read as an unnamed
// container.
QAccessibleInterface *alertAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(AlertDialog::staticMetaObject.className()) && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
    return nullptr;
}

QWidget *topLevelFor(QWidget *owner)
{
    if (owner) {
        return owner->window();
    }
    if (QWidget *active = QApplication::activeWindow()) {
        return active;
    }
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->isVisible() && !qobject_cast<AlertDialog *>(w)) {
            return w;
        }
    }
    return windows.isEmpty() ? nullptr : windows.first();
}

} // namespace

// ---- AlertRequest ------------------------------------------------------------------------

QColor AlertRequest::defaultConfirmColor() { return successGreen(); }
QColor AlertRequest::defaultCancelColor() { return errorRed(); }
QString AlertRequest::defaultConfirmLabel() { return QStringLiteral("Ok"); }
QString AlertRequest::defaultCancelLabel() { return QStringLiteral("Cancel"); }

AlertRequest AlertRequest::success(QWidget *owner, const QString &title, const QString &description,
                                   std::function<void()> onConfirm)
{
    AlertRequest r;
    r.owner = owner;
    r.kind = AlertKind::success;
    r.title = title;
    r.description = description;
    r.confirmLabel = QString::fromUtf8(okThai);
    r.confirmColor = successGreen();
    r.onConfirm = onConfirm ? std::move(onConfirm) : [] {};
    r.width = 400;
    r.animation = AlertAnimation::slideFromBottom;
    r.loopHeaderAnimation = false;
    r.showCloseIcon = true;
    return r;
}

AlertRequest AlertRequest::errorNotice(QWidget *owner, const QString &title, const QString &description)
{
    AlertRequest r;
    r.owner = owner;
    r.kind = AlertKind::error;
    r.title = title;
    r.description = description;
    r.cancelLabel = QString::fromUtf8(okThai);
    r.cancelColor = errorRed();
    r.onCancel = [] {};
    r.width = 400;
    r.animation = AlertAnimation::slideFromBottom;
    r.loopHeaderAnimation = false;
    r.showCloseIcon = true;
    return r;
}

AlertRequest AlertRequest::errorBanner(QWidget *owner, const QString &title, const QString &description)
{
    AlertRequest r;
    r.owner = owner;
    r.kind = AlertKind::error;
    r.title = title;
    r.description = description;
    r.onConfirm = [] {};
    r.animation = AlertAnimation::scale;
    r.loopHeaderAnimation = true;
    r.width.reset();
    r.showCloseIcon = false;
    return r;
}

// ---- AlertDialog -------------------------------------------------------------------------

AlertDialog::AlertDialog(AlertRequest request, QWidget *window, plugins::VectorAnimationPlugin *animations)
    : QWidget(window), m_request(std::move(request)), m_window(window)
{
    setObjectName(QStringLiteral("alertDialog"));
    setProperty("alertKind", m_request.kind == AlertKind::success ? QStringLiteral("success")
                                                                  : QStringLiteral("error"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    static const bool roleKnown = (QAccessible::installFactory(alertAccessible), true);
    Q_UNUSED(roleKnown);
    setAccessibleName(m_request.title);
    setAccessibleDescription(m_request.description);
    setGeometry(window->rect());
    buildCard(animations);

    // The keyboard focus goes back where it was when the alert closes; the control that had
    // it may be hidden by then (a button that the alert's action took away), and then the
    // caller's action decides.
    if (QWidget *focused = QApplication::focusWidget(); focused && window->isAncestorOf(focused)) {
        m_focusBefore = focused;
    }
    window->installEventFilter(this);
    // The rest of the window takes no input while an alert is open.
    qApp->installEventFilter(this);

    m_entrance = new QVariantAnimation(this);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(openDurationMs);
    m_entrance->setEasingCurve(m_request.animation == AlertAnimation::scale ? QEasingCurve::OutBack
                                                                          : QEasingCurve::OutCubic);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        update();
    });
    connect(m_entrance, &QVariantAnimation::finished, this, [this] {
        m_progress = 1.0;
        m_cardPicture = QPixmap();
        m_card->show();
        m_card->raise();
        if (m_confirmButton) {
            m_confirmButton->setFocus();
        } else if (m_cancelButton) {
            m_cancelButton->setFocus();
        } else {
            setFocus();
        }
        update();
    });

    layoutCard();
    m_cardPicture = m_card->grab();
    m_card->hide();
    show();
    raise();
    setFocus();
    m_entrance->start();
}

AlertDialog::~AlertDialog() = default;

void AlertDialog::buildCard(plugins::VectorAnimationPlugin *animations)
{
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("alertCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(QStringLiteral("#alertCard { background: %1; border-radius: 16px; }").arg(colours::alertCard.name()));

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(12);

    if (m_request.showCloseIcon) {
        auto *closeRow = new QHBoxLayout;
        closeRow->addStretch();
        auto *close = new QToolButton(m_card);
        close->setObjectName(QStringLiteral("alertCloseButton"));
        // Drawn, not a text character: the application's font has no cross.
        close->setIcon(symbolIcon(symbols::close, colours::alertCloseIcon));
        close->setIconSize(QSize(20, 20));
        close->setAccessibleName(QStringLiteral("ปิด"));
        close->setAutoRaise(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setStyleSheet(iconButtonStyleSheet());
        connect(close, &QToolButton::clicked, this, &AlertDialog::dismiss);
        closeRow->addWidget(close);
        column->addLayout(closeRow);
        m_closeButton = close;
    } else {
        column->addSpacing(8);
    }

    const QString animationName =
        m_request.kind == AlertKind::success ? QStringLiteral("success") : QStringLiteral("error");
    QWidget *icon = animations ? animations->createAnimationView(animationName, m_request.loopHeaderAnimation, m_card)
                               : nullptr;
    if (icon) {
        icon->setObjectName(QStringLiteral("alertIcon"));
        icon->setFixedSize(iconSize, iconSize);
    } else {
        icon = new StillIcon(m_request.kind, m_card);
    }
    column->addWidget(icon, 0, Qt::AlignHCenter);

    m_titleLabel = new QLabel(m_request.title, m_card);
    m_titleLabel->setObjectName(QStringLiteral("alertTitle"));
    // Titles and descriptions carry texts from outside (server errors, hospital and patient
    // names): shown as written, never read as markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setStyleSheet(
        QStringLiteral("font-size: 22px; font-weight: 600; color: %1;").arg(colours::alertTitle.name()));
    column->addWidget(m_titleLabel);

    m_descriptionLabel = new QLabel(m_request.description);
    m_descriptionLabel->setObjectName(QStringLiteral("alertDescription"));
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_descriptionLabel->setStyleSheet(
        QStringLiteral("font-size: 16px; color: %1; background: transparent;").arg(colours::alertText.name()));
    // A long description scrolls inside the card.
    auto *scroll = new QScrollArea(m_card);
    scroll->setObjectName(QStringLiteral("alertDescriptionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(m_descriptionLabel);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch();
    if (m_request.onCancel) {
        auto *cancel = new QPushButton(m_request.cancelLabel.value_or(AlertRequest::defaultCancelLabel()), m_card);
        cancel->setObjectName(QStringLiteral("alertCancelButton"));
        cancel->setCursor(Qt::PointingHandCursor);
        cancel->setStyleSheet(buttonStyle(m_request.cancelColor.value_or(AlertRequest::defaultCancelColor())));
        connect(cancel, &QPushButton::clicked, this, [this] { press(m_request.onCancel); });
        buttons->addWidget(cancel);
        m_cancelButton = cancel;
    }
    if (m_request.onConfirm) {
        auto *confirm = new QPushButton(m_request.confirmLabel.value_or(AlertRequest::defaultConfirmLabel()), m_card);
        confirm->setObjectName(QStringLiteral("alertConfirmButton"));
        confirm->setCursor(Qt::PointingHandCursor);
        confirm->setStyleSheet(buttonStyle(m_request.confirmColor.value_or(AlertRequest::defaultConfirmColor())));
        connect(confirm, &QPushButton::clicked, this, [this] { press(m_request.onConfirm); });
        buttons->addWidget(confirm);
        m_confirmButton = confirm;
    }
    buttons->addStretch();
    column->addLayout(buttons);
}

QRect AlertDialog::cardRect() const
{
    const QRect area = rect().adjusted(windowMargin, windowMargin, -windowMargin, -windowMargin);
    const int width = m_request.width ? std::min(*m_request.width, area.width()) : area.width();
    m_card->layout()->activate();
    const int wanted = m_card->layout()->heightForWidth(width) > 0 ? m_card->layout()->heightForWidth(width)
                                                                 : m_card->sizeHint().height();
    const int height = std::min(std::max(wanted, m_card->minimumSizeHint().height()), area.height());
    QRect r(0, 0, width, height);
    r.moveCenter(rect().center());
    return r;
}

void AlertDialog::layoutCard()
{
    m_card->setGeometry(cardRect());
}

bool AlertDialog::isSettled() const
{
    return !m_closed && m_card->isVisible();
}

void AlertDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor dim = colours::alertDim;
    dim.setAlphaF(colours::alertDim.alphaF() * std::clamp(m_progress, 0.0, 1.0));
    p.fillRect(rect(), dim);
    if (m_cardPicture.isNull()) {
        return;
    }
    // While the card comes in, a picture of it is drawn moving; the live card takes over at the end.
    const QRectF target = m_card->geometry();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_request.animation == AlertAnimation::scale) {
        const qreal s = std::max(0.0, m_progress);
        QRectF scaled(0, 0, target.width() * s, target.height() * s);
        scaled.moveCenter(target.center());
        p.drawPixmap(scaled, m_cardPicture, m_cardPicture.rect());
    } else {
        const qreal offset = (1.0 - m_progress) * (height() - target.top());
        p.setOpacity(std::clamp(m_progress * 1.5, 0.0, 1.0));
        p.drawPixmap(target.translated(0, offset), m_cardPicture, m_cardPicture.rect());
    }
}

void AlertDialog::mousePressEvent(QMouseEvent *event)
{
    // A tap on the dimmed area outside the card closes the alert without an action.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        dismiss();
    }
    event->accept();
}

void AlertDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AlertDialog::isTopmost() const
{
    const auto alerts = openAlerts(m_window);
    return !alerts.isEmpty() && alerts.last() == this;
}

bool AlertDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        setGeometry(m_window->rect());
        layoutCard();
        return false;
    }
    if (m_closed || !isTopmost()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        break;
    default:
        return false;
    }
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || target->window() != m_window.data()) {
        return false;
    }
    if (target == this || isAncestorOf(target)) {
        return false;
    }
    // Input meant for the window under the alert: Escape still closes the alert, the rest is
    // swallowed.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Back) {
            dismiss();
        }
    }
    return true;
}

void AlertDialog::press(const std::function<void()> &action)
{
    // The alert closes before the action runs, so an action that closes the screen under it
    // finds no alert in the way.
    if (!close()) {
        return;
    }
    if (action) {
        action();
    }
}

void AlertDialog::dismiss()
{
    close();
}

bool AlertDialog::close()
{
    if (m_closed) {
        return false;
    }
    m_closed = true;
    m_entrance->stop();
    qApp->removeEventFilter(this);
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    hide();
    if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled()) {
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    }
    emit closed();
    deleteLater();
    return true;
}

QList<AlertDialog *> AlertDialog::openAlerts(QWidget *window)
{
    QList<AlertDialog *> open;
    if (!window) {
        return open;
    }
    // Children are kept in creation order; a raised overlay is also last among them.
    for (QObject *child : window->children()) {
        auto *alert = qobject_cast<AlertDialog *>(child);
        if (alert && !alert->isClosed()) {
            open.append(alert);
        }
    }
    return open;
}

// ---- AlertDialogFacility -----------------------------------------------------------------

AlertDialogFacility::AlertDialogFacility(plugins::VectorAnimationPlugin *animations, QObject *parent)
    : QObject(parent), m_animations(animations)
{
}

void AlertDialogFacility::showAlert(AlertRequest request)
{
    QWidget *window = topLevelFor(request.owner);
    if (!window) {
        qWarning().noquote() << QStringLiteral("Alert not shown, no window: %1").arg(request.title);
        return;
    }
    auto *dialog = new AlertDialog(std::move(request), window, m_animations);
    emit alertShown(dialog);
}

} // namespace velmora
