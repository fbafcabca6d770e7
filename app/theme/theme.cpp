/*
 * Turns one seed colour into the palette, default font and style sheets of the widgets.
 * applyTheme() sets what holds for the whole application, while the three style sheet functions
 * return text for a caller to set on its own widgets. The control and icon button sheets start
 * from seedColour(), not from the scheme given to applyTheme(); the filled button takes its
 * background from the caller. All three build on controlHeight and take border widths off the
 * inner sizes, to keep a control's outer size when it gains the focus.
 */
#include "theme/theme.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyleFactory>

#include <algorithm>

namespace velmora {

namespace {

// The colour of `hue` and `chroma` at lightness `tone` (0 black .. 100 white).
QColor tone(const QColor &base, qreal chromaScale, int toneValue)
{
    // Qt reports a hue of -1 for a grey; 0 stands in for it, and has no visible effect because the
    // saturation is zero as well.
    const qreal hue = std::max<qreal>(0.0, base.hslHueF());
    const qreal saturation = std::clamp(base.hslSaturationF() * chromaScale, 0.0, 1.0);
    return QColor::fromHslF(hue, saturation, std::clamp(toneValue / 100.0, 0.0, 1.0));
}

// `colour` at `alpha` as a style sheet writes it.
QString translucent(const QColor &colour, qreal alpha)
{
    // A plain %4 is written with a decimal point in every locale, so no decimal comma can split
    // the list.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(alpha);
}

} // namespace

QColor seedColour()
{
    return QColor(0x2E, 0x7D, 0x32);
}

ColorScheme ColorScheme::fromSeed(const QColor &seed)
{
    ColorScheme s;
    // The last argument is the lightness in percent: 30 gives a dark shade for filled areas, 100
    // gives white for the text on them.
    s.primary = tone(seed, 1.0, 30);
    s.onPrimary = tone(seed, 1.0, 100);
    s.primaryContainer = tone(seed, 1.0, 88);
    s.onPrimaryContainer = tone(seed, 1.0, 10);
    s.secondary = tone(seed, 0.35, 35);
    s.onSecondary = tone(seed, 0.35, 100);
    s.secondaryContainer = tone(seed, 0.35, 88);
    s.onSecondaryContainer = tone(seed, 0.35, 10);
    s.error = QColor(0xBA, 0x1A, 0x1A);
    s.onError = Qt::white;
    // The surface roles keep only 10 to 20 % of the seed's saturation, which leaves near-greys
    // with a hint of its hue.
    s.surface = tone(seed, 0.15, 98);
    s.onSurface = tone(seed, 0.1, 10);
    s.surfaceVariant = tone(seed, 0.2, 90);
    s.onSurfaceVariant = tone(seed, 0.2, 30);
    s.outline = tone(seed, 0.15, 50);
    return s;
}

QPalette ColorScheme::palette() const
{
    QPalette p;
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, surfaceVariant);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::PlaceholderText, onSurfaceVariant);
    p.setColor(QPalette::Button, primaryContainer);
    p.setColor(QPalette::ButtonText, onPrimaryContainer);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::ToolTipBase, onSurface);
    p.setColor(QPalette::ToolTipText, surface);
    p.setColor(QPalette::Mid, outline);
    // These must follow the calls without a group, which write the disabled group too and would
    // overwrite them.
    p.setColor(QPalette::Disabled, QPalette::Text, outline);
    p.setColor(QPalette::Disabled, QPalette::WindowText, outline);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, outline);
    return p;
}

void applyTheme(QApplication &application, const ColorScheme &scheme)
{
    // create() gives null when the style is not available; the current style then stays and the
    // palette is still applied.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        application.setStyle(fusion);
    }
    application.setPalette(scheme.palette());
    // Kanit carries Thai and Latin; when it is not installed Qt falls back to a Thai font.
    if (QFontDatabase::families().contains(QStringLiteral("Kanit"))) {
        QFont font(QStringLiteral("Kanit"));
        // A size in pixels does not vary with the screen's logical DPI, as one in points would.
        font.setPixelSize(fontSizes::body);
        application.setFont(font);
    } else {
        // Texts whose size the screens leave open are body texts.
        QFont font = application.font();
        // Only the size changes here; the family stays the one in force.
        font.setPixelSize(fontSizes::body);
        application.setFont(font);
    }
}

// The 3 px ring of :focus marks the focused control; the style's own dotted focus rectangle is
// switched off (outline: none), or it is drawn as a second box inside the label.
QString controlStyleSheet()
{
    const ColorScheme scheme = ColorScheme::fromSeed(seedColour());
    // Half the height as corner radius makes the ends full half circles.
    const int radius = controlHeight / 2;
    // Style sheet heights leave out border and padding. Normally controlHeight - 2 plus two 1 px
    // borders gives controlHeight; with the focus controlHeight - 6 plus two 3 px borders gives
    // the same. Sideways 1 + 18 equals 3 + 16. Qt reads %10 as marker ten, not as %1 and a zero,
    // and it is filled last.
    return QStringLiteral(
               "QPushButton, QComboBox { min-height: %8px; padding: 0 18px; border-radius: %9px;"
               " border: 1px solid %1; background: %2; color: %3; font-size: %4px; outline: none; }"
               "QPushButton:hover, QComboBox:hover { background: %5; }"
               "QPushButton:pressed { background: %6; }"
               // The ring is drawn inside the control's size: nothing beside it moves.
               "QPushButton:focus, QComboBox:focus { border: 3px solid %7; padding: 0 16px; min-height: %10px; }"
               "QComboBox::drop-down { border: none; width: 28px; }"
               "QComboBox QAbstractItemView { font-size: %4px; selection-background-color: %2; selection-color: %3; }")
        .arg(scheme.outline.name(), scheme.primaryContainer.name(), scheme.onPrimaryContainer.name())
        .arg(fontSizes::body)
        .arg(scheme.primaryContainer.darker(106).name(), scheme.primaryContainer.darker(115).name(),
             colours::focusRing.name())
        .arg(controlHeight - 2) // the 1 px border on either side makes up the height
        .arg(radius)
        .arg(controlHeight - 6);
}

QString filledButtonStyleSheet(const QColor &background, int height)
{
    // A smaller request is raised to controlHeight, so no button ends up lower than the other
    // controls.
    height = std::max(height, controlHeight);
    // The label's line is about 24 px; the padding makes up the rest of the height.
    const int padding = std::max(0, (height - 24) / 2);
    // For a height of 56 the padding is 16, and 16 + 24 + 16 gives 56. With the focus it is 13
    // plus a 3 px border on either side, again 56. The focus rule stands last, so its background
    // wins over the hover and disabled ones when several states apply.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                          " padding: %4px 18px; min-height: 24px; outline: none; }"
                          "QPushButton:hover { background: %5; }"
                          "QPushButton:disabled { background: %6; color: %7; }"
                          "QPushButton:focus { background: %5; border: 3px solid %8; padding: %9px 15px; }")
        .arg(background.name(), colours::onAction.name())
        .arg(height / 2)
        .arg(padding)
        .arg(background.darker(125).name(), colours::actionDisabled.name(), colours::onActionDisabled.name(),
             background.darker(220).name())
        .arg(std::max(0, padding - 3));
}

QString iconButtonStyleSheet()
{
    const ColorScheme scheme = ColorScheme::fromSeed(seedColour());
    // The 3 px border is there all the time, transparent until the focus colours it, so nothing
    // moves. It brings controlHeight - 6 up to controlHeight both ways, and the radius of half
    // that makes the button round.
    return QStringLiteral("QToolButton { min-width: %1px; min-height: %1px; border-radius: %2px;"
                          " border: 3px solid transparent; background: transparent; color: %3; font-size: 18px;"
                          " outline: none; }"
                          "QToolButton:hover { background: %4; }"
                          "QToolButton:pressed { background: %5; }"
                          "QToolButton:focus { border: 3px solid %6; }")
        .arg(controlHeight - 6)
        .arg(controlHeight / 2)
        .arg(colours::alertCloseIcon.name(), translucent(scheme.onSurface, 0.12))
        .arg(translucent(scheme.onSurface, 0.2), colours::focusRing.name());
}

QFont pixelFont(const QFont &base, int pixelSize, bool bold, const QString &family)
{
    QFont f = base;
    // An empty family keeps the base font's own; otherwise that one becomes the fallback.
    if (!family.isEmpty())
        f.setFamilies({family, base.family()});
    f.setPixelSize(pixelSize);
    // Set in either case, so a bold base turns normal unless bold is asked for.
    f.setBold(bold);
    return f;
}

} // namespace velmora
