#pragma once
// The application's look: a colour scheme generated from a seed colour, applied to the
// toolkit's palette and style.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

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

// Text sizes in pixels where the screens leave them open: body texts and captions, and the
// small labels (floating labels of the inputs, messages under them).
namespace fontSizes {
inline constexpr int body = 14;
inline constexpr int label = 12;
} // namespace fontSizes

// The fixed colours of the screens; everything else comes from the scheme's palette.
namespace colours {
inline const QColor action{0x2E, 0x7D, 0x32};          // green buttons with white labels
inline const QColor actionFocused{0x1B, 0x5E, 0x20};   // the same with the keyboard focus
inline const QColor actionDisabled{0xBD, 0xBD, 0xBD};
inline const QColor onActionDisabled{0xEE, 0xEE, 0xEE};
inline const QColor notFound{0xD3, 0x2F, 0x2F};        // the not-found line
inline const QColor titleBar{0x8C, 0xD8, 0x8E};        // the scheme's inverse primary
inline const QColor progress{0x1E, 0x63, 0xE9};
inline const QColor progressTrack{0xD6, 0xE4, 0xFF};
inline const QColor placeholder{0x9E, 0x9E, 0x9E};
inline const QColor focusRing{0x1B, 0x5E, 0x20};
} // namespace colours

// The one style of the screens' secondary controls (the resolution list, the camera toggle
// and switch, the re-check button): 44 px high, rounded, outlined in the scheme's colours,
// with a focus ring. The green action buttons keep their own pill shape.
QString controlStyleSheet();

// Length of the theme change animation (no theme changes happen after start-up).
inline constexpr int themeChangeMs = 200;

} // namespace velmora
