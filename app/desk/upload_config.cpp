#include "desk/upload_config.h"

#include <velmora/support/config_locations.h>

#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace velmora {

AppConfig AppConfig::load()
{
    return load(config::settingsFiles());
}

AppConfig AppConfig::load(const QStringList &files)
{
    AppConfig config;
    config.m_files = files;
    return config;
}

std::optional<QString> AppConfig::value(const QString &key) const
{
    // Read at every call: the files are small and an edited file takes effect without a restart.
    for (auto file = m_files.crbegin(); file != m_files.crend(); ++file) {
        if (!QFileInfo(*file).isFile())
            continue;
        QSettings settings(*file, QSettings::IniFormat);
        const QVariant v = settings.value(key);
        // An unquoted value with commas reads back as a list; keep the text as written.
        const QString text =
            (v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString()).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

} // namespace velmora
