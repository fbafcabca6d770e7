#pragma once
// Small application-side facility halves: image picking (over the file selector), the
// application's directories, and the stand-in store used when secure storage is missing.

#include <velmora/plugins/file_selector_plugin.h>
#include <velmora/plugins/secure_storage_plugin.h>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velmora {

class ImagePickerFacility : public QObject {
    Q_OBJECT
public:
    // `files` is not owned; it must not be null.
    explicit ImagePickerFacility(plugins::FileSelectorPlugin *files, QObject *parent = nullptr);

    // A picture file the operator chose, or nothing when cancelled.
    QCoro::Task<std::optional<QString>> pickImage();

private:
    plugins::FileSelectorPlugin *m_files;
};

// Where the application keeps the user's files (user_folders.h). Nothing is made here: a folder
// appears when something is first written into it.
class ApplicationDirectories {
public:
    static ApplicationDirectories forCurrentUser();

    QString config;
    QString data;
    QString cache;
};

// Answers every read and write with SecureStorageError: the settings screens then show why
// nothing can be stored instead of the program stopping.
class UnavailableSecureStorage : public QObject, public plugins::SecureStoragePlugin {
    Q_OBJECT
    Q_INTERFACES(velmora::plugins::SecureStoragePlugin)
public:
    using QObject::QObject;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, std::optional<QString> value) override;
    QCoro::Task<> writeMany(std::vector<plugins::SecureStorageChange> changes) override;
};

} // namespace velmora
