#pragma once
// The vector-animation plugin: the header icons of the alerts, drawn as strokes that are
// traced over time (a circle, then a check mark or a cross).

#include <velmora/plugins/vector_animation_plugin.h>

#include <QObject>
#include <QWidget>

class QVariantAnimation;

namespace velmora::plugins {

// Plays one named animation; `progress` runs from 0 to 1 per pass.
class StrokeAnimationView : public QWidget {
    Q_OBJECT
public:
    StrokeAnimationView(const QString &name, bool loop, QWidget *parent);

    QString animationName() const { return m_name; }
    bool loops() const { return m_loop; }
    qreal progress() const { return m_progress; }
    bool isRunning() const;

    static constexpr int passMs = 900;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_name;
    bool m_loop;
    qreal m_progress = 0.0;
    QVariantAnimation *m_animation;
};

class VectorAnimation : public QObject, public VectorAnimationPlugin {
    Q_OBJECT
    Q_INTERFACES(velmora::plugins::VectorAnimationPlugin)
public:
    using QObject::QObject;

    QStringList animationNames() const override;
    QWidget *createAnimationView(const QString &name, bool loop, QWidget *parent) override;
};

} // namespace velmora::plugins
