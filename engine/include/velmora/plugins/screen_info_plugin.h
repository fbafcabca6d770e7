#pragma once
// Screen information: the screens attached and their scale.

#include <QList>
#include <QRect>
#include <QString>
#include <QtPlugin>

namespace velmora::plugins {

struct ScreenDescription {
    QString name;
    QRect geometry;    // logical pixels
    qreal scale = 1.0; // device pixel ratio
    bool primary = false;
};

class ScreenInfoPlugin {
public:
    static constexpr const char *registrationName = "screen_info";

    virtual ~ScreenInfoPlugin() = default;
    virtual QList<ScreenDescription> screens() const = 0;
    // The screen that shows most of the main window.
    virtual ScreenDescription currentScreen() const = 0;
};

} // namespace velmora::plugins

#define VelmoraScreenInfoPlugin_iid "org.velmora.plugins.ScreenInfo/1"
Q_DECLARE_INTERFACE(velmora::plugins::ScreenInfoPlugin, VelmoraScreenInfoPlugin_iid)
