#pragma once
// The application's look: a colour scheme generated from a seed colour, applied to the
// toolkit's palette and style.

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

namespace velmora {

// The roles of the current design style, each a tone of the seed's hue.
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor error, onError;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor outline;

    // A light scheme whose hues come from `seed`.
    static ColorScheme fromSeed(const QColor &seed);

    QPalette palette() const;
};

// The seed of the application's scheme: a green.
QColor seedColour();

// Sets the style, palette and default font of the whole application.
void applyTheme(QApplication &application, const ColorScheme &scheme);

// `base` at a size in pixels, optionally bold, with `family` tried first when given.
QFont pixelFont(const QFont &base, int pixelSize, bool bold = false, const QString &family = {});

// Length of the theme change animation (no theme changes happen after start-up).
inline constexpr int themeChangeMs = 200;

} // namespace velmora
