/*
 * Draws an icon as a stroke that grows with time. A 900 ms pass moves the progress from 0 to 1,
 * and each change schedules a repaint that derives the visible ring and mark from that one number.
 * When a looping view ends its pass, a second, endless animation takes over and only scales the
 * finished icon. The pass starts when the view is shown, not when it is built. Views are made by
 * name, and a name outside the list gives no view.
 */
#include "vector_animation.h"

#include <velmora/engine/plugin_registrar.h>

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velmora::plugins {

namespace {

// Whatever is not "success" gets red, just as paintEvent draws the cross for it.
QColor colourFor(const QString &name)
{
    return name == QLatin1String("success") ? QColor(0, 202, 113) : QColor(0xF4, 0x43, 0x36);
}

// The part of `path` from its start up to `fraction` of its length.
QPainterPath tracedPart(const QPainterPath &path, qreal fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    QPainterPath part;
    if (fraction <= 0.0) {
        return part;
    }
    // The part is approximated by up to 64 short lines, fewer for a shorter part: fraction 0.5
    // gives 32 lines ending at half the length. At least one is drawn, so 0.001, which rounds to 0
    // steps, still shows a dot and never divides by zero.
    const int steps = 64;
    const int last = std::max(1, qRound(steps * fraction));
    part.moveTo(path.pointAtPercent(0));
    for (int i = 1; i <= last; ++i) {
        part.lineTo(path.pointAtPercent(std::min(1.0, fraction * i / last)));
    }
    return part;
}

} // namespace

StrokeAnimationView::StrokeAnimationView(const QString &name, bool loop, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_loop(loop)
    , m_animation(new QVariantAnimation(this))
    , m_beats(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(passMs);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    m_animation->setLoopCount(1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // showEvent reads this value: at 1 a view that does not loop counts as done and is not
        // traced again.
        m_progress = 1.0;
        update();
        if (m_loop)
            m_beats->start();
    });
    // A beat: the whole icon swells a little and settles, then rests for the rest of the cycle.
    m_beats->setStartValue(0.0);
    m_beats->setEndValue(1.0);
    m_beats->setDuration(beatCycleMs);
    // Repeats until stopped, so isRunning() stays true for a looping view once its beats have
    // begun.
    m_beats->setLoopCount(-1);
    connect(m_beats, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        constexpr qreal beatPart = 0.15; // of the cycle
        // The beat takes the first 360 ms of the 2400 ms cycle: at 180 ms t is 0.5 and the sine is
        // at its peak of 1; from 360 ms on the result is 0.
        const qreal t = v.toReal() / beatPart;
        const qreal beat = t < 1.0 ? std::sin(t * M_PI) : 0.0;
        // Through the rest of the cycle the value stays 0, and this test spares a repaint at every
        // tick.
        if (beat != m_beat) {
            m_beat = beat;
            update();
        }
    });
}

bool StrokeAnimationView::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running || m_beats->state() == QAbstractAnimation::Running;
}

void StrokeAnimationView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A pass under way is left alone. A looping view is traced anew when shown again, a finished
    // one-shot view keeps its whole icon.
    if (m_animation->state() == QAbstractAnimation::Stopped && (m_loop || m_progress < 1.0)) {
        m_animation->start();
    }
}

void StrokeAnimationView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal pen = std::max(2.0, side / 16.0);
    // The inset of a full pen width leaves room for the stroke and the beat. With side 48 the pen
    // is 3 and the ring's radius 21; at 1.05 times its size the outer edge lies 23.6 from the
    // centre, within the 24 available.
    const QRectF r = QRectF((width() - side) / 2, (height() - side) / 2, side, side).adjusted(pen, pen, -pen, -pen);
    const QColor colour = colourFor(m_name);
    if (m_beat > 0.0) {
        const QPointF centre = r.center();
        const qreal scale = 1.0 + 0.05 * m_beat;
        // Moving the centre to the origin and back makes the icon swell evenly; scaling alone
        // would push it away from the top left corner.
        p.translate(centre);
        p.scale(scale, scale);
        p.translate(-centre);
    }
    p.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

    // First half of a pass traces the ring, the second half the mark inside it.
    const qreal ring = std::clamp(m_progress * 2.0, 0.0, 1.0);
    const qreal mark = std::clamp(m_progress * 2.0 - 1.0, 0.0, 1.0);
    // Angles are in sixteenths of a degree: the arc starts at twelve o'clock, and the negative
    // span runs clockwise.
    p.drawArc(r, 90 * 16, -qRound(360 * 16 * ring));

    auto at = [&r](qreal x, qreal y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    if (m_name == QLatin1String("success")) {
        QPainterPath check;
        check.moveTo(at(0.27, 0.53));
        check.lineTo(at(0.44, 0.69));
        check.lineTo(at(0.74, 0.36));
        p.drawPath(tracedPart(check, mark));
    } else {
        QPainterPath first, second;
        first.moveTo(at(0.33, 0.33));
        first.lineTo(at(0.67, 0.67));
        second.moveTo(at(0.67, 0.33));
        second.lineTo(at(0.33, 0.67));
        // The strokes follow one another, with tracedPart clamping both fractions: at mark 0.25
        // the first is half drawn and the second gets -0.5, thus nothing; at 0.75 the first is
        // whole and the second half drawn.
        p.drawPath(tracedPart(first, mark * 2.0));
        p.drawPath(tracedPart(second, mark * 2.0 - 1.0));
    }
}

QStringList VectorAnimation::animationNames() const
{
    return {QStringLiteral("success"), QStringLiteral("error")};
}

QWidget *VectorAnimation::createAnimationView(const QString &name, bool loop, QWidget *parent)
{
    // Callers have to expect null for an unknown name.
    if (!animationNames().contains(name)) {
        return nullptr;
    }
    auto *view = new StrokeAnimationView(name, loop, parent);
    view->setObjectName(QStringLiteral("animation_") + name);
    return view;
}

} // namespace velmora::plugins

extern "C" Q_DECL_EXPORT void VectorAnimationPluginRegisterWithRegistrar(VelmoraPluginRegistrarRef registrarRef)
{
    auto *registrar = velmora::engine::PluginRegistrar::fromRef(registrarRef);
    registrar->publish(new velmora::plugins::VectorAnimation);
}
