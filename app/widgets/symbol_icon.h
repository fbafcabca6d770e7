#pragma once
// Outlined symbols drawn in code, addressed by the code points of the symbol font the screens
// name, so the application needs no icon font on the machine.

#include <QColor>
#include <QIcon>

namespace velmora {

namespace symbols {
inline constexpr char32_t placeholderImage = 0xE851;
inline constexpr char32_t camera = 0xE3AF;
inline constexpr char32_t badge = 0xF0D3;
inline constexpr char32_t idCard = 0xF8D1;
inline constexpr char32_t send = 0xE21C;
inline constexpr char32_t settings = 0xE8B8;
inline constexpr char32_t close = 0xE5CD;
} // namespace symbols

// The symbol as an icon in `color`; an unknown code point gives an outlined square. Disabled,
// it is drawn in `disabledColor`, or in `color` faded when none is given.
QIcon symbolIcon(char32_t codePoint, const QColor &color, const QColor &disabledColor = QColor());

} // namespace velmora
