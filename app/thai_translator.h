#pragma once
// Thai texts for the toolkit's own standard components (context menus of text inputs, dialog
// buttons, message boxes, the file dialog). The toolkit ships no Thai translation, so ours is
// kept in translations/qtbase_th.ts and compiled into the library at build time.

#include <QCoreApplication>

namespace velmora {

// Installs those texts in `app`; false when the compiled translation cannot be loaded.
bool installStandardComponentTexts(QCoreApplication &app);

} // namespace velmora
