/*
 * Loads the compiled Thai component texts and installs them in the running application.
 */
#include "thai_translator.h"

#include <QTranslator>

namespace velmora {

bool installStandardComponentTexts(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/i18n/qtbase_th.qm")) || !QCoreApplication::installTranslator(translator)) {
        // As a child of app it would otherwise linger until the application ends.
        delete translator;
        return false;
    }
    return true;
}

} // namespace velmora
