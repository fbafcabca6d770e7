/*
 * Finds out whether the test-pattern camera is switched on by reading one key from a list of INI
 * files.
 */
#include "camera_config.h"

#include <velmora/support/config_locations.h>

#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace velmora::camera {

bool testPatternEnabledIn(const QStringList &files)
{
    // Stays false when no file sets the key; true in the first file and false in the second gives
    // false.
    bool enabled = false;
    for (const QString &file : files) {
        if (!QFileInfo(file).isFile())
            continue;
        QSettings settings(file, QSettings::IniFormat);
        if (settings.contains(QLatin1String(kTestPatternKey)))
            enabled = settings.value(QLatin1String(kTestPatternKey)).toBool();
    }
    return enabled;
}

bool testPatternEnabledInSettings()
{
    return testPatternEnabledIn(config::settingsFiles());
}

} // namespace velmora::camera
