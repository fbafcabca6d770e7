// A stand-in application library for running the real velmora executable in tests and the
// first-frame benchmark. It runs the real application library when "app.real.so" lies beside
// it, reports on standard output when the window is up at its fixed size, closes the window,
// and reports when the engine has shut the application down.

#include <velmora/engine/engine_binding.h>

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class WindowWatch : public QObject {
public:
    WindowWatch(QWidget *window, QObject *parent) : QObject(parent), m_window(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (m_done || (event->type() != QEvent::Show && event->type() != QEvent::Resize)) {
            return false;
        }
        if (m_window->isVisible() && m_window->size() == QSize(1300, 750)) {
            m_done = true;
            say(QStringLiteral("ready %1x%2").arg(m_window->width()).arg(m_window->height()));
            QTimer::singleShot(0, m_window, [w = m_window] {
                if (w) {
                    w->close();
                }
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    bool m_done = false;
};

} // namespace

extern "C" Q_DECL_EXPORT void velmora_application_main(velmora::engine::EngineBinding *binding)
{
    say(QStringLiteral("args: ") + binding->entryArguments().join(QLatin1Char('|')));
    const QString data = QFileInfo(binding->assetsDirectory()).path();
    QLibrary real(QDir(data).filePath(QStringLiteral("app.real.so")));
    if (real.load()) {
        auto entry = reinterpret_cast<velmora::engine::ApplicationEntry>(
            real.resolve(velmora::engine::applicationEntryName));
        entry(binding);
    } else {
        binding->setRoot(new QLabel(QStringLiteral("probe")));
    }
    new WindowWatch(binding->view()->window(), binding->view());
    QObject::connect(binding->view(), &QObject::destroyed, [] { say(QStringLiteral("engine shut down")); });
}
