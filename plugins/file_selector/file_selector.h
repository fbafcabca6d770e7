#pragma once
// The file-selection plugin: Qt's open and save dialogs over the main window.

#include <velmora/plugins/file_selector_plugin.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

class QFileDialog;

namespace velmora::plugins {

class FileSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(velmora::plugins::FileSelectorPlugin)
public:
    explicit FileSelector(QWidget *view, QObject *parent = nullptr);

    QCoro::Task<std::optional<QString>> openFile(FileDialogOptions options) override;
    QCoro::Task<QStringList> openFiles(FileDialogOptions options) override;
    QCoro::Task<std::optional<QString>> saveFile(FileDialogOptions options) override;

    // The name filters Qt's dialog gets for `groups` ("Images (*.jpg *.png)").
    static QStringList nameFilters(const QList<FileTypeGroup> &groups);

signals:
    // A dialog was opened (tests answer it through this).
    void dialogOpened(QFileDialog *dialog);

private:
    QCoro::Task<QStringList> run(FileDialogOptions options, bool save, bool many);

    QPointer<QWidget> m_view;
};

} // namespace velmora::plugins
