#pragma once
// Vector animation rendering: plays one of the animations the plugin knows in a widget.

#include <QString>
#include <QtPlugin>

class QWidget;

namespace velmora::plugins {

class VectorAnimationPlugin {
public:
    static constexpr const char *registrationName = "vector_animation";

    virtual ~VectorAnimationPlugin() = default;

    // Names of the animations that createAnimationView() can play.
    virtual QStringList animationNames() const = 0;

    // A widget that plays `name`, repeating when `loop` is true and stopping on its last
    // frame otherwise. Gives null for an unknown name. The caller owns and sizes the widget.
    virtual QWidget *createAnimationView(const QString &name, bool loop, QWidget *parent) = 0;
};

} // namespace velmora::plugins

#define VelmoraVectorAnimationPlugin_iid "org.velmora.plugins.VectorAnimation/1"
Q_DECLARE_INTERFACE(velmora::plugins::VectorAnimationPlugin, VelmoraVectorAnimationPlugin_iid)
