/*
 * Turns a plain Return or Enter press on a focused button into a click, through one event filter
 * on the application object. Everything else passes on untouched.
 */
#include "widgets/button_keys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>

namespace velmora {

namespace {

class ButtonKeys : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter carries KeypadModifier, so that one is masked out. Auto-repeat is
        // refused so that a held key clicks only once.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->isVisible() || !button->isEnabled() || !button->hasFocus())
            return false;
        button->click();
        // Consumed here, so the press does not go on to the button or its dialog as well.
        return true;
    }
};

} // namespace

void installButtonKeys(QCoreApplication &application)
{
    static const QString name = QStringLiteral("velmoraButtonKeys");
    if (application.findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *keys = new ButtonKeys(&application);
    keys->setObjectName(name);
    application.installEventFilter(keys);
}

} // namespace velmora
