/*
 * Draws and styles a combo box and describes it to assistive technology. The style sheet removes
 * the native arrow and reserves room at the right end, and paintEvent draws a chevron into that
 * room after the base class has painted. The first instance registers an accessibility factory for
 * the process, which from then on supplies the interface that reports the chosen item as a
 * description.
 */
#include "widgets/drop_down.h"

#include "theme/theme.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace velmora {

namespace {

// The chevron's box at the control's end, inside its padding.
constexpr int chevronBox = 28;
// Together with chevronBox this sets both the padding in the style sheet and the place of the
// painted chevron, so text and chevron stay apart when either value changes.
constexpr int chevronInset = 10;

} // namespace

// Qt reads a combo box's value out as its name on Linux. The list is named by what it chooses,
// as its accessible name says, and the item chosen is its description.
class DropDownAccessible : public QAccessibleWidget {
public:
    explicit DropDownAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        const auto *box = static_cast<const QComboBox *>(widget());
        switch (t) {
        case QAccessible::Name:
            // Without an accessible name the chosen item stands in, so the control is not left
            // nameless.
            return box->accessibleName().isEmpty() ? box->currentText() : box->accessibleName();
        case QAccessible::Description:
        case QAccessible::Value:
            return box->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << showMenuAction(); }

    void doAction(const QString &name) override
    {
        if (name == showMenuAction())
            static_cast<QComboBox *>(widget())->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *dropDownAccessible(const QString &className, QObject *object)
{
    // Qt asks with each class name up the inheritance chain, so subclasses are matched too. A null
    // answer leaves the object to other factories; the widget check makes the cast below valid.
    if (className == QLatin1String(DropDown::staticMetaObject.className()) && object->isWidgetType())
        return new DropDownAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

DropDown::DropDown(QWidget *parent) : QComboBox(parent)
{
    // A static local runs its initialiser once, so further lists do not install the factory again.
    static const bool accessibleKnown = (QAccessible::installFactory(dropDownAccessible), true);
    Q_UNUSED(accessibleKnown);
    // The chosen item is reported as the description, so a new choice is announced as a change of
    // description, not of name.
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    });
    // The style sheet's item rules reach the list only through a styled delegate.
    setItemDelegate(new QStyledItemDelegate(this));
    setStyleSheet(styleSheet());
}

QString DropDown::styleSheet()
{
    const ColorScheme scheme = ColorScheme::fromSeed(seedColour());
    // These rules come after the shared ones so that they win where both set the same property.
    // The first arg fills every %1 with 28 + 10 = 38, the six names fill %2 to %7, and the last
    // arg fills %8 with 36; the order of the calls matters because arg replaces the lowest number
    // left.
    return controlStyleSheet()
           + QStringLiteral("QComboBox { padding-right: %1px; }"
                            "QComboBox:focus { padding-right: %8px; }"
                            "QComboBox::drop-down { border: none; width: %1px; }"
                            "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
                            "QComboBox QAbstractItemView { border: 1px solid %2; background: %3; padding: 6px;"
                            " outline: none; }"
                            "QComboBox QAbstractItemView::item { min-height: 36px; padding: 0 14px; border-radius: 8px;"
                            " color: %4; }"
                            "QComboBox QAbstractItemView::item:hover { background: %5; }"
                            "QComboBox QAbstractItemView::item:selected { background: %6; color: %7; }")
                 .arg(chevronBox + chevronInset)
                 .arg(scheme.outline.name(), scheme.surface.name(), scheme.onSurface.name(),
                      scheme.surfaceVariant.name(), scheme.primaryContainer.name(), scheme.onPrimaryContainer.name())
                 .arg(chevronBox + chevronInset - 2);
}

void DropDown::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a list 200 wide and 44 high the box starts at (162, 8) and its centre is (176, 22), so
    // the chevron runs from (171, 19.5) down to (176, 24.5) and up to (181, 19.5).
    const QRectF box(width() - chevronBox - chevronInset, (height() - chevronBox) / 2.0, chevronBox, chevronBox);
    const QPointF c = box.center();
    QPainterPath chevron;
    chevron.moveTo(c + QPointF(-5, -2.5));
    chevron.lineTo(c + QPointF(0, 2.5));
    chevron.lineTo(c + QPointF(5, -2.5));
    QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
}

} // namespace velmora
