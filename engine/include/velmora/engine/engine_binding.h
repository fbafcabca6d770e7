#pragma once
// What the application library's entry receives from the engine.
//
// The library exports
//     extern "C" void velmora_application_main(velmora::engine::EngineBinding *binding);
// which the engine runs once on the UI thread, after the host has registered the plugins.
// Everything the application gets from the engine goes through this binding.

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace velmora::engine {

class EngineBinding {
public:
    virtual ~EngineBinding() = default;

    virtual QStringList entryArguments() const = 0;
    virtual QString assetsDirectory() const = 0;

    // The object a plugin published under `registrationName`, or null.
    virtual QObject *plugin(const QString &registrationName) const = 0;

    template<typename Interface>
    Interface *pluginAs(const QString &registrationName) const
    {
        return qobject_cast<Interface *>(plugin(registrationName));
    }

    // The engine's view. Objects parented to it live exactly as long as the engine.
    virtual QWidget *view() const = 0;

    // Puts the application's root widget into the view (which takes ownership); the engine
    // draws its first frame once a root is there.
    virtual void setRoot(QWidget *root) = 0;

    // Device pixel ratio of the view (physical pixels per logical pixel).
    virtual qreal devicePixelRatio() const = 0;
};

using ApplicationEntry = void (*)(EngineBinding *);
inline constexpr const char *applicationEntryName = "velmora_application_main";

} // namespace velmora::engine
