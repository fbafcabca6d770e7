/*
 * Declares the plugin that describes the attached screens and the one showing the view's window.
 */
#pragma once
// The screen-information plugin, over QGuiApplication's screens.

#include <velmora/plugins/screen_info_plugin.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace velmora::plugins {

class ScreenInfo : public QObject, public ScreenInfoPlugin {
    Q_OBJECT
    Q_INTERFACES(velmora::plugins::ScreenInfoPlugin)
public:
    explicit ScreenInfo(QWidget *view, QObject *parent = nullptr);

    QList<ScreenDescription> screens() const override;
    ScreenDescription currentScreen() const override;

private:
    // Becomes null when the view is destroyed; currentScreen() then uses the primary screen.
    QPointer<QWidget> m_view;
};

} // namespace velmora::plugins
