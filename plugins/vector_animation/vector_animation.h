#pragma once
// The vector-animation plugin: the header icons of the alerts, drawn as strokes that are
// traced over time (a circle, then a check mark or a cross).

#include <velmora/plugins/vector_animation_plugin.h>

#include <QObject>
#include <QWidget>

class QVariantAnimation;

namespace velmora::plugins {

// Plays one named animation: a pass traces the icon, `progress` running from 0 to 1. A looping
// one traces it once and then keeps it whole, calling for attention with a short beat every
// couple of seconds: an icon that is drawn again and again reads as "still loading".
class StrokeAnimationView : public QWidget {
    Q_OBJECT
public:
    StrokeAnimationView(const QString &name, bool loop, QWidget *parent);

    QString animationName() const { return m_name; }
    bool loops() const { return m_loop; }
    qreal progress() const { return m_progress; }
    // The beat of a looping icon: 0 at rest, up to 1 at its largest.
    qreal beat() const { return m_beat; }
    bool isRunning() const;

    static constexpr int passMs = 900;
    static constexpr int beatCycleMs = 2400;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_name;
    bool m_loop;
    qreal m_progress = 0.0;
    qreal m_beat = 0.0;
    QVariantAnimation *m_animation;
    QVariantAnimation *m_beats;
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
