#pragma once
// File selection: the open and save dialogs over the main window.

#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velmora::plugins {

struct FileTypeGroup {
    QString label;          // "Images"
    QStringList extensions; // "jpg", "png"
};

struct FileDialogOptions {
    QString title;
    QString initialDirectory;
    QString suggestedName; // save dialog only
    QList<FileTypeGroup> acceptedTypes;
};

class FileSelectorPlugin {
public:
    static constexpr const char *registrationName = "file_selector";

    virtual ~FileSelectorPlugin() = default;
    // The chosen file, or nothing when the operator cancels.
    virtual QCoro::Task<std::optional<QString>> openFile(FileDialogOptions options) = 0;
    virtual QCoro::Task<QStringList> openFiles(FileDialogOptions options) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) = 0;
};

} // namespace velmora::plugins

#define VelmoraFileSelectorPlugin_iid "org.velmora.plugins.FileSelector/1"
Q_DECLARE_INTERFACE(velmora::plugins::FileSelectorPlugin, VelmoraFileSelectorPlugin_iid)
