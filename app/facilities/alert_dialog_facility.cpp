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
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmora {

namespace {

constexpr int openDurationMs = 300;
constexpr int windowMargin = 16;
constexpr int iconSize = 96;
// The card's inner space: at the sides and bottom, and above the header icon.
constexpr int cardSide = 24;
constexpr int cardTop = 28;
// The close icon's distance from the card's top right corner.
constexpr int closeInset = 8;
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

QColor AlertRequest::defaultConfirmColor()
{
    return successGreen();
}
QColor AlertRequest::defaultCancelColor()
{
    return errorRed();
}
QString AlertRequest::defaultConfirmLabel()
{
    return QStringLiteral("Ok");
}
QString AlertRequest::defaultCancelLabel()
{
    return QStringLiteral("Cancel");
}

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
    : QWidget(window)
    , m_request(std::move(request))
    , m_window(window)
{
    setObjectName(QStringLiteral("alertDialog"));
    setProperty("alertKind",
                m_request.kind == AlertKind::success ? QStringLiteral("success") : QStringLiteral("error"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    static const bool roleKnown = (QAccessible::installFactory(alertAccessible), true);
    Q_UNUSED(roleKnown);
    setAccessibleName(m_request.title);
    setAccessibleDescription(m_request.description);
    setGeometry(window->rect());
    buildCard(animations);

    // The keyboard focus goes back where it was before the first alert of the stack when the
    // last one closes; the control that had it may be hidden by then (a button that the
    // alert's action took away), and then the caller's action decides.
    const QList<AlertDialog *> stack = openAlerts(window);
    if (stack.size() > 1 && stack.first() != this) {
        m_focusBefore = stack.first()->m_focusBefore;
    } else if (QWidget *focused = QApplication::focusWidget(); focused && window->isAncestorOf(focused)) {
        m_focusBefore = focused;
    }
    window->installEventFilter(this);
    // The rest of the window takes no input while an alert is open.
    qApp->installEventFilter(this);
    // Nor the keyboard focus: a screen that moves it while the alert is up (a lookup that
    // ends, a camera that closes) finds it back in the alert.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocusInside(now); });

    m_entrance = new QVariantAnimation(this);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(openDurationMs);
    m_entrance->setEasingCurve(m_request.animation == AlertAnimation::scale ? QEasingCurve::OutBack
                                                                            : QEasingCurve::OutCubic);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        placeCard();
        update();
    });
    connect(m_entrance, &QVariantAnimation::finished, this, [this] {
        m_progress = 1.0;
        m_entered = true;
        m_cardPicture = QPixmap();
        placeCard();
        restack(m_window);
        if (isTopmost())
            takeFocus();
        update();
    });

    layoutCard();
    if (m_request.animation == AlertAnimation::scale) {
        // Growing is drawn from a picture of the card, on a clear ground so that its rounded
        // corners stay rounded; the live card takes over at the end.
        const qreal ratio = window->devicePixelRatioF();
        m_cardPicture = QPixmap(m_card->size() * ratio);
        m_cardPicture.setDevicePixelRatio(ratio);
        m_cardPicture.fill(Qt::transparent);
        m_card->render(&m_cardPicture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    placeCard();
    show();
    raise();
    restack(window);
    // The alert itself takes the focus first, so that a screen reader announces it; its
    // button takes it once the alert is in (Enter answers meanwhile).
    setFocus(Qt::OtherFocusReason);
    m_entrance->start();
}

AlertDialog::~AlertDialog() = default;

void AlertDialog::buildCard(plugins::VectorAnimationPlugin *animations)
{
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("alertCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(
        QStringLiteral("#alertCard { background: %1; border-radius: 16px; }").arg(colours::alertCard.name()));

    auto *column = new QVBoxLayout(m_card);
    // The same top space with or without the close icon, which sits in the corner above the
    // header icon: alerts with the same texts are the same height.
    column->setContentsMargins(cardSide, cardTop, cardSide, cardSide);
    column->setSpacing(12);

    if (m_request.showCloseIcon) {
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
        m_closeButton = close;
    }

    const QString animationName = m_request.kind == AlertKind::success ? QStringLiteral("success")
                                                                       : QStringLiteral("error");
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
    // Sizes as fonts, not style sheet rules: the card is measured before it is first shown.
    QFont titleFont = pixelFont(m_titleLabel->font(), 22);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colours::alertTitle.name()));
    column->addWidget(m_titleLabel, 0, Qt::AlignHCenter);

    m_descriptionLabel = new QLabel(m_request.description);
    m_descriptionLabel->setObjectName(QStringLiteral("alertDescription"));
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_descriptionLabel->setFont(pixelFont(m_descriptionLabel->font(), 16));
    m_descriptionLabel->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(colours::alertText.name()));
    // A long description scrolls inside the card.
    auto *scroll = new QScrollArea(m_card);
    scroll->setObjectName(QStringLiteral("alertDescriptionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(m_descriptionLabel);
    scroll->setVisible(!m_request.description.isEmpty());
    column->addWidget(scroll);
    m_descriptionScroll = scroll;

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
    column->addSpacing(4);
    column->addLayout(buttons);
    if (m_closeButton)
        m_closeButton->raise();
}

QRect AlertDialog::cardRect()
{
    m_card->ensurePolished();
    const QRect area = rect().adjusted(windowMargin, windowMargin, -windowMargin, -windowMargin);
    const int width = m_request.width ? std::min(*m_request.width, area.width()) : area.width();
    const int inner = width - 2 * cardSide;

    // A title that wraps is set in lines of even length, not a full line and one word.
    m_titleLabel->setMinimumWidth(0);
    m_titleLabel->setMaximumWidth(QWIDGETSIZE_MAX);
    const int titleHeight = m_titleLabel->heightForWidth(inner);
    int titleWidth = inner;
    if (titleHeight > m_titleLabel->heightForWidth(QWIDGETSIZE_MAX / 4)) {
        for (int low = inner / 2, high = inner; low <= high;) {
            const int mid = (low + high) / 2;
            if (m_titleLabel->heightForWidth(mid) <= titleHeight) {
                titleWidth = mid;
                high = mid - 1;
            } else {
                low = mid + 1;
            }
        }
    }
    m_titleLabel->setFixedWidth(titleWidth);

    // The description takes the height its lines need, and scrolls only when the window is
    // too low for them.
    const int descriptionHeight = m_request.description.isEmpty() ? 0 : m_descriptionLabel->heightForWidth(inner);
    m_descriptionScroll->setFixedHeight(std::max(0, descriptionHeight));
    // The scroll area would judge by the label's unwrapped size and take a bar's width off
    // lines that fit.
    m_descriptionScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_card->layout()->invalidate();
    m_card->layout()->activate();
    const auto heightAt = [&](int w) {
        const int h = m_card->layout()->heightForWidth(w);
        return h > 0 ? h : m_card->layout()->sizeHint().height();
    };
    int height = heightAt(width);
    if (height > area.height()) {
        m_descriptionScroll->setFixedHeight(std::max(40, descriptionHeight - (height - area.height())));
        m_descriptionScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_card->layout()->invalidate();
        height = std::min(heightAt(width), area.height());
    }
    QRect r(0, 0, width, height);
    r.moveCenter(rect().center());
    return r;
}

void AlertDialog::layoutCard()
{
    m_card->setGeometry(cardRect());
    if (m_closeButton) {
        m_closeButton->adjustSize();
        m_closeButton->move(m_card->width() - m_closeButton->width() - closeInset, closeInset);
    }
    m_finalCardPosition = m_card->pos();
}

void AlertDialog::placeCard()
{
    // Sliding in: the live card rises from below the window to its place.
    QPoint at = m_finalCardPosition;
    if (m_request.animation == AlertAnimation::slideFromBottom && !m_entered)
        at.ry() += qRound((1.0 - m_progress) * (height() - m_finalCardPosition.y()));
    m_card->move(at);
}

bool AlertDialog::isSettled() const
{
    return !m_closed && m_entered;
}

QAbstractButton *AlertDialog::defaultButton() const
{
    return m_confirmButton ? m_confirmButton : m_cancelButton;
}

void AlertDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // One dim layer however many alerts are up: the bottom one's.
    if (isBottom()) {
        QColor dim = colours::alertDim;
        dim.setAlphaF(colours::alertDim.alphaF() * std::clamp(m_entered ? 1.0 : m_progress, 0.0, 1.0));
        p.fillRect(rect(), dim);
    }
    if (m_cardPicture.isNull() || !isTopmost()) {
        return;
    }
    // While the card grows, a picture of it is drawn; the live card takes over at the end.
    const QRectF target = m_card->geometry();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal s = std::max(0.0, m_progress);
    QRectF scaled(0, 0, target.width() * s, target.height() * s);
    scaled.moveCenter(target.center());
    p.drawPixmap(scaled, m_cardPicture, m_cardPicture.rect());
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
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        dismiss();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The focus is on the alert itself while its card comes in: Enter answers with the
        // button the keyboard would start on.
        if (!event->isAutoRepeat() && defaultButton()) {
            defaultButton()->click();
            return;
        }
        break;
    default:
        break;
    }
    // Keys stop at the alert: the window behind takes none.
    event->accept();
}

QList<QWidget *> AlertDialog::focusRing() const
{
    QList<QWidget *> ring;
    for (QWidget *w : {static_cast<QWidget *>(m_closeButton), static_cast<QWidget *>(m_cancelButton),
                       static_cast<QWidget *>(m_confirmButton)}) {
        if (w && w->isVisible() && w->isEnabled())
            ring.append(w);
    }
    return ring;
}

bool AlertDialog::focusNextPrevChild(bool next)
{
    // A closing alert lets the focus go; the next alert or the window takes it.
    if (m_closed)
        return QWidget::focusNextPrevChild(next);
    // Tab and Shift+Tab go round the alert's own controls; the window behind takes no focus.
    const QList<QWidget *> ring = focusRing();
    if (ring.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    const qsizetype at = ring.indexOf(QApplication::focusWidget());
    qsizetype to = 0;
    if (at < 0)
        to = next ? 0 : ring.size() - 1;
    else
        to = (at + (next ? 1 : ring.size() - 1)) % ring.size();
    ring[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void AlertDialog::takeFocus()
{
    QWidget *target = m_card->isVisible() ? defaultButton() : nullptr;
    if (!target || !target->isVisible())
        target = this;
    target->setFocus(Qt::OtherFocusReason);
}

void AlertDialog::keepFocusInside(QWidget *now)
{
    if (m_closed || !now || !isTopmost() || now == this || isAncestorOf(now))
        return;
    if (now->window() != m_window.data())
        return;
    // Later, not from inside the change of focus that is being reported.
    QTimer::singleShot(0, this, [self = QPointer<AlertDialog>(this)] {
        if (self && !self->m_closed && self->isTopmost()) {
            QWidget *focused = QApplication::focusWidget();
            if (!focused || (focused != self.data() && !self->isAncestorOf(focused)))
                self->takeFocus();
        }
    });
}

bool AlertDialog::isTopmost() const
{
    const auto alerts = openAlerts(m_window);
    return !alerts.isEmpty() && alerts.last() == this;
}

bool AlertDialog::isBottom() const
{
    const auto alerts = openAlerts(m_window);
    return !alerts.isEmpty() && alerts.first() == this;
}

void AlertDialog::restack(QWidget *window)
{
    const QList<AlertDialog *> alerts = openAlerts(window);
    for (AlertDialog *alert : alerts) {
        const bool top = alert == alerts.last();
        // A growing card is drawn from its picture until it is in place.
        alert->m_card->setVisible(top && (alert->m_entered || alert->m_request.animation != AlertAnimation::scale));
        alert->update();
    }
}

bool AlertDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        setGeometry(m_window->rect());
        layoutCard();
        placeCard();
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
    // Keys meant for the window under the alert belong to the alert: the focus goes into it
    // and the key is answered there (Escape closes, Enter presses, Tab moves on); the rest of
    // the input is swallowed. Only a key sent to the focused control counts: one that control
    // left to its parents (a line edit leaves Enter) has been answered once already.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Back) {
            dismiss();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && target == QApplication::focusWidget()) {
        auto *key = static_cast<QKeyEvent *>(event);
        takeFocus();
        QWidget *focused = QApplication::focusWidget();
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!tab && !m_forwarding && focused && (focused == this || isAncestorOf(focused))) {
            m_forwarding = true;
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
            QCoreApplication::sendEvent(focused, &copy);
            m_forwarding = false;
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
    const bool wasTop = isTopmost();
    m_closed = true;
    m_entrance->stop();
    qApp->removeEventFilter(this);
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    hide();
    const QList<AlertDialog *> rest = openAlerts(m_window);
    restack(m_window);
    if (!rest.isEmpty()) {
        // The alert now on top takes the keyboard; the focus of the window under the stack
        // is given back by the last one.
        rest.first()->m_focusBefore = m_focusBefore;
        if (wasTop)
            rest.last()->takeFocus();
    } else if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled()) {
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
    : QObject(parent)
    , m_animations(animations)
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
