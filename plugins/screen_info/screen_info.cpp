/*
 * Answers each query from QGuiApplication's current state and caches nothing, so a later call sees
 * screens that were added, removed or changed; describe() turns a QScreen into a plain
 * description.
 */
#include "screen_info.h"

#include <velmora/engine/plugin_registrar.h>

#include <QGuiApplication>
#include <QScreen>

namespace velmora::plugins {

namespace {
ScreenDescription describe(const QScreen *screen)
{
    ScreenDescription d;
    // primaryScreen() is null when there is no screen; the caller then gets a default description.
    if (screen) {
        d.name = screen->name();
        d.geometry = screen->geometry();
        d.scale = screen->devicePixelRatio();
        d.primary = screen == QGuiApplication::primaryScreen();
    }
    return d;
}
} // namespace

ScreenInfo::ScreenInfo(QWidget *view, QObject *parent) : QObject(parent), m_view(view)
{
}

QList<ScreenDescription> ScreenInfo::screens() const
{
    QList<ScreenDescription> all;
    for (const QScreen *screen : QGuiApplication::screens()) {
        all << describe(screen);
    }
    return all;
}

ScreenDescription ScreenInfo::currentScreen() const
{
    // The screen is that of the top-level window holding the view.
    return describe(m_view ? m_view->window()->screen() : QGuiApplication::primaryScreen());
}

} // namespace velmora::plugins

extern "C" Q_DECL_EXPORT void ScreenInfoPluginRegisterWithRegistrar(VelmoraPluginRegistrarRef registrarRef)
{
    auto *registrar = velmora::engine::PluginRegistrar::fromRef(registrarRef);
    registrar->publish(new velmora::plugins::ScreenInfo(registrar->view()));
}
