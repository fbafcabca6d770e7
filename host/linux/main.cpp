// The velmora executable on Linux. It keeps its parent's terminal for diagnostics, describes
// the application to the engine by the folder "data" beside it, opens the main window, runs
// the event loop until the window is closed, and shuts down in order.

#include "command_line.h"
#include "engine_window.h"

#include <velmora/engine/engine_project.h>
#include <velmora/version_info.h>

#include <QApplication>
#include <QTextBoundaryFinder>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <thread>

int main(int argc, char **argv)
{
    // Blocks of 128 kB and more (the camera's frames, its pictures) come straight from the
    // system and go back to it when freed. glibc would otherwise raise that limit to the largest
    // block freed so far, and then every worker thread's arena keeps megabytes of freed frames
    // that nothing reuses: an all-day desk's memory crept up with every picture.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    // Read before anything of the toolkit starts, so that it works without a display.
    const velmora::host::CommandLine line = velmora::host::parseCommandLine(argc, argv);
    switch (line.action) {
    case velmora::host::CommandLine::Action::help:
        std::fputs(velmora::host::usageText().c_str(), stdout);
        return 0;
    case velmora::host::CommandLine::Action::version:
        std::printf("%s %s\n%s\n", VELMORA_PRODUCT_NAME, VELMORA_VERSION_STRING, VELMORA_LEGAL_COPYRIGHT);
        return 0;
    case velmora::host::CommandLine::Action::misuse:
        std::fprintf(stderr, "%s\n%s", line.error.c_str(), velmora::host::usageText().c_str());
        return 2;
    case velmora::host::CommandLine::Action::run:
        break;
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

    // The toolkit sees the program name only: it reads no options of its own from the command
    // line (its environment variables still apply).
    int toolkitArgc = 1;
    QApplication application(toolkitArgc, argv);
    // The installed desktop entry, so that the desktop shows its name and icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral(VELMORA_DESKTOP_ID));
    // Only the closing of our window ends the loop.
    QApplication::setQuitOnLastWindowClosed(false);

    auto project = velmora::engine::EngineProject::fromFolder(QStringLiteral("data"));
    for (const std::string &argument : line.entryArguments)
        project.entryArguments << QString::fromLocal8Bit(argument.data(), qsizetype(argument.size()));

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
