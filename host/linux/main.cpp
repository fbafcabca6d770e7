// The velmora executable on Linux. It keeps its parent's terminal for diagnostics, describes
// the application to the engine by the folder "data" beside it, opens the main window, runs
// the event loop until the window is closed, and shuts down in order.

#include "engine_window.h"

#include <velmora/engine/engine_project.h>
#include <velmora/version_info.h>

#include <QApplication>
#include <QTextBoundaryFinder>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// The arguments for the application's entry: everything after the program path, as given.
QStringList commandLineArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    // For the staff who check what a desk runs; needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n%s\n", VELMORA_PRODUCT_NAME, VELMORA_VERSION_STRING, VELMORA_LEGAL_COPYRIGHT);
        return 0;
    }

    // What the first frame waits for and is loaded once per process is loaded here while the
    // toolkit starts: the font configuration (about 9 ms, else taken when the first font is
    // registered), the Thai dictionary for breaking text into words (about 12 ms, else taken in
    // the middle of the first layout) and Qt Network with the Kerberos libraries it brings,
    // which the application library links for its uploads (about 6 ms, else taken when the
    // engine loads that library). The network library stays loaded; the application's own
    // loading then only finds it there.
    std::jthread startUpLoads([] {
        FcInit();
        QTextBoundaryFinder(QTextBoundaryFinder::Word, QStringLiteral("หน่วยบริการ")).toNextBoundary();
        dlopen("libQt6Network.so." QT_STRINGIFY(QT_VERSION_MAJOR), RTLD_LAZY);
    });

    // Taken before QApplication, which removes the toolkit's own options from argv.
    const QStringList arguments = commandLineArguments(argc, argv);

    QApplication application(argc, argv);
    // The installed desktop entry, so that the desktop shows its name and icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral(VELMORA_DESKTOP_ID));
    // Only the closing of our window ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);

    auto project = velmora::engine::EngineProject::fromFolder(QStringLiteral("data"));
    project.entryArguments = arguments;

    int exitCode = 0;
    {
        auto window = std::make_unique<velmora::host::EngineWindow>(project);
        if (window->open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720))) {
            window->setQuitWhenClosed(true);
            QApplication::exec();
            exitCode = 0;
        } else {
            exitCode = 1;
        }
    }
    return exitCode;
}
