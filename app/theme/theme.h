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

// The fixed colours of the screens and the alerts; everything else comes from the scheme's
// palette. No screen or facility writes a colour of its own.
namespace colours {
inline const QColor action{0x2E, 0x7D, 0x32};   // green buttons with white labels
inline const QColor onAction{0xFF, 0xFF, 0xFF}; // labels and icons on filled buttons
// A filled button that cannot be pressed yet: quiet, but its label still reads (4.6:1).
inline const QColor actionDisabled{0xE0, 0xE0, 0xE0};
inline const QColor onActionDisabled{0x5F, 0x5F, 0x5F};
inline const QColor notFound{0xD3, 0x2F, 0x2F}; // the not-found line, messages under inputs
inline const QColor titleBar{0x8C, 0xD8, 0x8E}; // the scheme's inverse primary
inline const QColor progress{0x1E, 0x63, 0xE9};
inline const QColor progressTrack{0xD6, 0xE4, 0xFF};
inline const QColor placeholder{0x9E, 0x9E, 0x9E};
inline const QColor focusRing{0x1B, 0x5E, 0x20};
inline const QColor ink{0x44, 0x44, 0x44};         // outlined icons on light ground
inline const QColor inputBorder{0x22, 0x22, 0x22}; // the inputs' outline, fully opaque
inline const QColor sidePanel{0xE8, 0xF5, 0xE9};   // the settings screen's side panel
inline const QColor sidePictureLine{0x1B, 0x5E, 0x20};
inline const QColor sidePictureFill{0xC8, 0xE6, 0xC9};
inline const QColor sidePictureFace{0xFF, 0xFF, 0xFF};
inline const QColor snackBar{0x32, 0x32, 0x32};
inline const QColor onSnackBar{0xFF, 0xFF, 0xFF};
// Alerts: the default confirm green and cancel red, the card and its texts, the dimming.
inline const QColor alertConfirm{0, 202, 113};
inline const QColor alertCancel{0xF4, 0x43, 0x36};
inline const QColor alertCard{0xFF, 0xFF, 0xFF};
inline const QColor alertTitle{0x21, 0x21, 0x21};
inline const QColor alertText{0x42, 0x42, 0x42};
inline const QColor alertCloseIcon{0x61, 0x61, 0x61};
inline const QColor alertDim{0, 0, 0, 138};
} // namespace colours

// The one control style of the screens and the alerts. Every control is at least
// `controlHeight` high with fully rounded ends, takes its colours from here, and shows the
// keyboard focus as a 3 px ring.
inline constexpr int controlHeight = 44;

// Secondary controls (the resolution list, the camera toggle and switch, the re-check
// button): outlined in the scheme's colours.
QString controlStyleSheet();

// Filled buttons (the green action buttons, the alerts' buttons): `background` with a white
// label; `height` at least controlHeight, the radius half of it. With the focus the fill
// deepens and a ring of the same hue, darker, goes round it.
QString filledButtonStyleSheet(const QColor &background, int height = controlHeight);

// Icon-only buttons (the settings gear, the back chevron, the alerts' close icon): a round
// target of controlHeight on the ground they stand on, with the same focus ring.
QString iconButtonStyleSheet();

// Length of the theme change animation (no theme changes happen after start-up).
inline constexpr int themeChangeMs = 200;

} // namespace velmora
