#pragma once
// What a plugin library's registration entry receives from the engine.
//
// Every plugin library exports one entry,
//     extern "C" void <Name>PluginRegisterWithRegistrar(VelmoraPluginRegistrarRef);
// (the engine's C handle, see <velmora/engine/embedding.h>), which publishes the plugin's object. The application
// library finds that object by the plugin's registration name and reaches it only through the abstract interface
// declared in <velmora/plugins/...> (Q_DECLARE_INTERFACE, so qobject_cast works across libraries).

#include <velmora/engine/embedding.h>

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The C handle's type is the registrar's base: a PluginRegistrar* is a VelmoraPluginRegistrarRef,
// and PluginRegistrar::fromRef turns the handle back.
struct VelmoraPluginRegistrar {
protected:
    VelmoraPluginRegistrar() = default;
    ~VelmoraPluginRegistrar() = default;
};

class QWidget;

namespace velmora::engine {

// A plugin's handler for a native message of the top-level window; a value when it handled it.
using TopLevelMessageDelegate = std::function<std::optional<std::intptr_t>(
    void *window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)>;

class PluginRegistrar : public VelmoraPluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;

    static PluginRegistrar *fromRef(VelmoraPluginRegistrarRef registrar)
    {
        return static_cast<PluginRegistrar *>(registrar);
    }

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

    // Native messages of the host's top-level window are offered to `delegate` (in registration
    // order, after nothing else) before the host handles them.
    virtual void addTopLevelMessageDelegate(TopLevelMessageDelegate delegate) = 0;
};

} // namespace velmora::engine
