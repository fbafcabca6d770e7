/*
 * Derives the application's look from one seed colour. fromSeed() runs the seed through tone() to
 * fill the colour roles, palette() maps them onto the toolkit's roles, and applyTheme() sets
 * style, palette and default font. controlStyleSheet() starts from seedColour() itself, so a
 * different scheme given to applyTheme() does not reach it.
 */
#include "theme.h"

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
    // A grey has no hue, which Qt reports as -1; it becomes 0, and the zero saturation keeps the
    // result grey.
    const qreal hue = std::max<qreal>(0.0, base.hslHueF());
    const qreal saturation = std::clamp(base.hslSaturationF() * chromaScale, 0.0, 1.0);
    return QColor::fromHslF(hue, saturation, std::clamp(toneValue / 100.0, 0.0, 1.0));
}

} // namespace

QColor seedColour()
{
    return QColor(0x2E, 0x7D, 0x32);
}

ColorScheme ColorScheme::fromSeed(const QColor &seed)
{
    ColorScheme s;
    // Tone 30 is a lightness of 0.30 at the seed's own hue and saturation; tone 100 is white
    // whatever the seed.
    s.primary = tone(seed, 1.0, 30);
    s.onPrimary = tone(seed, 1.0, 100);
    s.primaryContainer = tone(seed, 1.0, 88);
    s.onPrimaryContainer = tone(seed, 1.0, 10);
    // About a third of the saturation is kept: the green seed's 0.46 becomes 0.16.
    s.secondary = tone(seed, 0.35, 35);
    s.onSecondary = tone(seed, 0.35, 100);
    s.secondaryContainer = tone(seed, 0.35, 88);
    s.onSecondaryContainer = tone(seed, 0.35, 10);
    s.error = QColor(0xBA, 0x1A, 0x1A);
    s.onError = Qt::white;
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
    // setColor() without a group writes every group, so the disabled colours have to come after
    // the general ones.
    p.setColor(QPalette::Disabled, QPalette::Text, outline);
    p.setColor(QPalette::Disabled, QPalette::WindowText, outline);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, outline);
    return p;
}

void applyTheme(QApplication &application, const ColorScheme &scheme)
{
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        application.setStyle(fusion);
    }
    application.setPalette(scheme.palette());
    // Kanit carries Thai and Latin; when it is not installed Qt falls back to a Thai font.
    if (QFontDatabase::families().contains(QStringLiteral("Kanit"))) {
        QFont font(QStringLiteral("Kanit"));
        // Carries over the size in force, so the new family does not reset it.
        font.setPointSizeF(application.font().pointSizeF());
        application.setFont(font);
    }
}

QString controlStyleSheet()
{
    const ColorScheme scheme = ColorScheme::fromSeed(seedColour());
    // The arg() calls fill the lowest markers left, at each place they occur: %1 to %3, then %4,
    // then %5 to %7. On focus the border grows from 1 to 3 px and the side padding drops from 18
    // to 16; both add up to 19, so the label does not shift sideways.
    return QStringLiteral(
               "QPushButton, QComboBox { min-height: 44px; padding: 0 18px; border-radius: 22px;"
               " border: 1px solid %1; background: %2; color: %3; font-size: %4px; }"
               "QPushButton:hover, QComboBox:hover { background: %5; }"
               "QPushButton:pressed { background: %6; }"
               "QPushButton:focus, QComboBox:focus { border: 3px solid %7; padding: 0 16px; }"
               "QComboBox::drop-down { border: none; width: 28px; }"
               "QComboBox QAbstractItemView { font-size: %4px; selection-background-color: %2; selection-color: %3; }")
        .arg(scheme.outline.name(), scheme.primaryContainer.name(), scheme.onPrimaryContainer.name())
        .arg(fontSizes::body)
        .arg(scheme.primaryContainer.darker(106).name(), scheme.primaryContainer.darker(115).name(),
             colours::focusRing.name());
}

QFont pixelFont(const QFont &base, int pixelSize, bool bold, const QString &family)
{
    QFont f = base;
    // The base family stays as second choice, for when the wanted one is not installed or lacks a
    // character.
    if (!family.isEmpty())
        f.setFamilies({family, base.family()});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace velmora
