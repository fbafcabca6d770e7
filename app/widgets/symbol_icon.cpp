/*
 * Turns a symbol's code point into a QIcon whose picture is stroked with QPainter on demand, at
 * whatever size is asked for. symbolIcon wraps an engine that holds the code point and two
 * colours. The engine's paint, called directly or through pixmap, maps the design grid onto the
 * target rectangle, picks the colour for the icon mode and hands over to drawSymbol. drawSymbol
 * replaces the painter's pen and brush without putting them back, so it relies on the save and
 * restore in paint.
 */
#include "widgets/symbol_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace velmora {

namespace {

// Draws into a 24 x 24 design grid, scaled to the requested rectangle.
void drawSymbol(QPainter &p, char32_t code, const QColor &color)
{
    // The width is in grid units and scales with the painter: a 48 pixel icon gets strokes 4
    // pixels wide.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (code) {
    case symbols::placeholderImage: // a person in a frame
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
        p.drawEllipse(QPointF(12, 10), 3, 3);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. Running from
        // 30 to 150 degrees keeps just the top of the ellipse, as shoulders.
        p.drawArc(QRectF(6.5, 14.5, 11, 9), 30 * 16, 120 * 16);
        break;
    case symbols::camera: {
        QPainterPath body;
        body.moveTo(3, 8);
        body.lineTo(7, 8);
        body.lineTo(9, 5);
        body.lineTo(15, 5);
        body.lineTo(17, 8);
        body.lineTo(21, 8);
        body.lineTo(21, 19);
        body.lineTo(3, 19);
        body.closeSubpath();
        p.drawPath(body);
        p.drawEllipse(QPointF(12, 13), 3.5, 3.5);
        break;
    }
    case symbols::badge: // an id badge with a person
        p.drawRoundedRect(QRectF(3, 6, 18, 14), 2, 2);
        p.drawLine(QPointF(10, 6), QPointF(10, 3));
        p.drawLine(QPointF(14, 6), QPointF(14, 3));
        p.drawEllipse(QPointF(12, 11), 2, 2);
        p.drawLine(QPointF(8, 17), QPointF(16, 17));
        break;
    case symbols::idCard: // a card with a photo and lines
        p.drawRoundedRect(QRectF(2, 5, 20, 14), 2, 2);
        p.drawRect(QRectF(5, 9, 5, 6));
        p.drawLine(QPointF(13, 10), QPointF(19, 10));
        p.drawLine(QPointF(13, 14), QPointF(17, 14));
        break;
    case symbols::send: { // a paper plane
        QPainterPath plane;
        plane.moveTo(3, 20);
        plane.lineTo(21, 12);
        plane.lineTo(3, 4);
        plane.lineTo(5, 12);
        plane.closeSubpath();
        p.drawPath(plane);
        p.drawLine(QPointF(5, 12), QPointF(12, 12));
        break;
    }
    case symbols::settings: { // a gear
        const QPointF c(12, 12);
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            // Each tooth takes 45 degrees: its tip spans -12 to +12 at radius 9.5, then the
            // outline drops to radius 7 at +33. The next tooth starts at 45 - 12 = 33, the same
            // angle, so that flank is radial while the other slopes from 12 to 33.
            const qreal a0 = qDegreesToRadians(i * 45.0 - 12);
            const qreal a1 = qDegreesToRadians(i * 45.0 + 12);
            const qreal a2 = qDegreesToRadians(i * 45.0 + 33);
            const QPointF outer0 = c + QPointF(qCos(a0), qSin(a0)) * 9.5;
            const QPointF outer1 = c + QPointF(qCos(a1), qSin(a1)) * 9.5;
            const QPointF inner = c + QPointF(qCos(a2), qSin(a2)) * 7;
            if (i == 0)
                gear.moveTo(outer0);
            else
                gear.lineTo(outer0);
            gear.lineTo(outer1);
            gear.lineTo(inner);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        p.drawEllipse(c, 3, 3);
        break;
    }
    case symbols::close: // a cross
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    default:
        p.drawRect(QRectF(4, 4, 16, 16));
        break;
    }
}

class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(char32_t code, QColor color, QColor disabledColor)
        : m_code(code)
        , m_color(color)
        , m_disabledColor(disabledColor)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Width and height scale separately, so a rectangle that is not square stretches the
        // symbol.
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        QColor color = m_color;
        // An invalid colour means none was given. The fade sets the alpha to 0.38 outright,
        // whatever alpha the colour had. Other modes draw like the normal one.
        if (mode == QIcon::Disabled && m_disabledColor.isValid())
            color = m_disabledColor;
        else if (mode == QIcon::Disabled)
            color.setAlphaF(0.38f);
        drawSymbol(*painter, m_code, color);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new QPixmap has undefined contents, and the symbols leave most of it unpainted.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_code, m_color, m_disabledColor); }

private:
    char32_t m_code;
    QColor m_color;
    QColor m_disabledColor;
};

} // namespace

QIcon symbolIcon(char32_t codePoint, const QColor &color, const QColor &disabledColor)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(codePoint, color, disabledColor));
}

} // namespace velmora
