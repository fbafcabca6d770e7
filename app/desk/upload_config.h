#pragma once
// Application settings that are not per-user connection values: where uploads go and the key
// the upload service expects. They come from the settings files of config_locations.h and are
// never compiled in.

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class AppConfig {
public:
    static constexpr char kUploadServiceBase[] = "uploadServiceBase";
    static constexpr char kUploadApiKey[] = "uploadApiKey";

    // Reads the standard settings files (config::settingsFiles()).
    static AppConfig load();
    // Reads the given files, lowest precedence first; missing files are skipped.
    static AppConfig load(const QStringList &files);

    // The value of `key` from the file of highest precedence that sets it to a non-empty
    // text; absent when none does.
    std::optional<QString> value(const QString &key) const;

    std::optional<QString> uploadServiceBase() const { return value(QLatin1String(kUploadServiceBase)); }
    std::optional<QString> uploadApiKey() const { return value(QLatin1String(kUploadApiKey)); }

private:
    QStringList m_files;
};

} // namespace velmora
