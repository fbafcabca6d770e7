/*
 * Shows Qt's file dialogs without blocking the caller. The public coroutines differ in the flags
 * they give run(), which sets up a dialog, opens it and suspends until it finishes. A cancelled
 * dialog comes back from run() as an empty list, which the single-file calls turn into nullopt.
 */
#include "file_selector.h"

#include <velmora/engine/plugin_registrar.h>

#include <QDir>
#include <QFileDialog>

#include <qcoro/qcorosignal.h>

namespace velmora::plugins {

FileSelector::FileSelector(QWidget *view, QObject *parent) : QObject(parent), m_view(view)
{
}

QStringList FileSelector::nameFilters(const QList<FileTypeGroup> &groups)
{
    QStringList filters;
    for (const FileTypeGroup &group : groups) {
        QStringList patterns;
        for (const QString &extension : group.extensions) {
            // Extensions are expected without their dot: "jpg" becomes "*.jpg".
            patterns << QStringLiteral("*.") + extension;
        }
        // A group without extensions matches every file: the label "Any" gives "Any (*)".
        if (patterns.isEmpty()) {
            patterns << QStringLiteral("*");
        }
        filters << QStringLiteral("%1 (%2)").arg(group.label, patterns.join(QLatin1Char(' ')));
    }
    return filters;
}

// The options are taken by value so that they live in the coroutine's own frame while it is
// suspended.
QCoro::Task<QStringList> FileSelector::run(FileDialogOptions options, bool save, bool many)
{
    // If the view is already gone, the dialog opens without a parent.
    QWidget *parent = m_view ? m_view->window() : nullptr;
    auto *dialog = new QFileDialog(parent, options.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : (many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    if (!options.initialDirectory.isEmpty()) {
        dialog->setDirectory(options.initialDirectory);
    }
    if (save && !options.suggestedName.isEmpty()) {
        dialog->selectFile(options.suggestedName);
    }
    if (!options.acceptedTypes.isEmpty()) {
        dialog->setNameFilters(nameFilters(options.acceptedTypes));
    }
    // The dialog deletes itself on close and also goes with its parent window, so after the await
    // it may be reached only through this guard.
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    // Sent before the co_await below listens for finished; a receiver must answer later from the
    // event loop, not inside its slot, or the result is missed.
    emit dialogOpened(dialog);
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    if (!guard || result != QDialog::Accepted) {
        co_return QStringList();
    }
    co_return guard->selectedFiles();
}

QCoro::Task<std::optional<QString>> FileSelector::openFile(FileDialogOptions options)
{
    const QStringList files = co_await run(std::move(options), false, false);
    if (files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return files.first();
}

QCoro::Task<QStringList> FileSelector::openFiles(FileDialogOptions options)
{
    co_return co_await run(std::move(options), false, true);
}

QCoro::Task<std::optional<QString>> FileSelector::saveFile(FileDialogOptions options)
{
    const QStringList files = co_await run(std::move(options), true, false);
    if (files.isEmpty()) {
        co_return std::nullopt;
    }
    co_return files.first();
}

} // namespace velmora::plugins

// C linkage keeps the exported name unmangled, so it can be looked up as a plain string.
extern "C" Q_DECL_EXPORT void FileSelectorPluginRegisterWithRegistrar(VelmoraPluginRegistrarRef registrarRef)
{
    auto *registrar = velmora::engine::PluginRegistrar::fromRef(registrarRef);
    registrar->publish(new velmora::plugins::FileSelector(registrar->view()));
}
