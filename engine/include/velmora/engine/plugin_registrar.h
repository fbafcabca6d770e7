#pragma once
// What a plugin library's registration entry receives from the engine.
//
// Every plugin library exports one entry,
//     extern "C" void <Name>PluginRegisterWithRegistrar(velmora::engine::PluginRegistrar*);
// which publishes the plugin's object. The application library finds that object by the
// plugin's registration name and reaches it only through the abstract interface declared in
// <velmora/plugins/...> (Q_DECLARE_INTERFACE, so qobject_cast works across libraries).

#include <QObject>
#include <QString>

class QWidget;

namespace velmora::engine {

class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;

    // The fixed registration name that the plugin was registered under.
    virtual QString registrationName() const = 0;

    // Makes the plugin's object available under the registration name; the engine owns it
    // from now on and deletes it when the engine shuts down.
    virtual void publish(QObject *plugin) = 0;

    // The engine's view; plugins that act on the top-level window use view()->window().
    virtual QWidget *view() const = 0;

    // Top-level window events are offered to `filter` (QObject::eventFilter) before the
    // window handles them; returning true consumes the event.
    virtual void addTopLevelEventFilter(QObject *filter) = 0;
};

} // namespace velmora::engine
