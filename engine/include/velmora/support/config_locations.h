#pragma once
// Where the application settings file lives. Header-only and QtCore-only so that any part of
// the system (the application library, a plugin, a tool) can read the same files.
//
// A user file overrides a system-wide one, in the platform's usual places. On Linux that is
// $XDG_CONFIG_HOME/velmora/velmora.conf (else ~/.config/velmora/velmora.conf) over
// /etc/xdg/velmora/velmora.conf (or the folders of $XDG_CONFIG_DIRS).
// The files are INI files read with QSettings::IniFormat; keys sit at the top, outside any
// [section], or in the section [General].

#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace velmora::config {

inline constexpr char kSettingsFolder[] = "velmora";
inline constexpr char kSettingsFileName[] = "velmora.conf";

// The settings files to read, lowest precedence first: a later file's value wins.
// Files that do not exist are listed too; readers skip them.
inline QStringList settingsFiles()
{
    // The user's folder comes first in this list, then the system-wide ones by precedence.
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    std::reverse(folders.begin(), folders.end());
    QStringList files;
    for (const QString &folder : folders) {
        files << QDir(folder).filePath(
            QStringLiteral("%1/%2").arg(QLatin1String(kSettingsFolder), QLatin1String(kSettingsFileName)));
    }
    files.removeDuplicates();
    return files;
}

// The file a user edits to override the system-wide settings.
inline QString userSettingsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("%1/%2").arg(QLatin1String(kSettingsFolder), QLatin1String(kSettingsFileName)));
}

} // namespace velmora::config
