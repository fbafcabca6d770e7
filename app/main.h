#pragma once
// The application library's entry and its root.
//
// The engine calls velmora_application_main() once. It registers the application-side
// facility halves, then runs main(): window control, the fixed window set-up (not awaited),
// and the root MyApp, whose first and lasting screen is the home screen.

#include "facilities/window_control_facility.h"

#include <velmora/engine/engine_binding.h>

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QStackedWidget;

namespace velmora {

class AppContext;
class Navigator;
class MyApp;

// The fixed window set-up: 1300 × 750, not resizable, normal title bar, not on top.
WindowOptions windowSetupOptions();

// The one locale the application supports.
QLocale supportedLocale();

class MyAppState : public QObject {
    Q_OBJECT
public:
    explicit MyAppState(MyApp *widget);
    // The application root: theme, Thai locale and texts, and the screen stack with a new
    // home screen at the bottom.
    QWidget *build();

private:
    MyApp *m_widget;
};

class MyApp : public QWidget {
    Q_OBJECT
public:
    // `firstScreen` makes the screen at the bottom of the stack; empty makes the home screen.
    explicit MyApp(AppContext *context, std::function<QWidget *(AppContext *, Navigator *)> firstScreen = {},
                   QWidget *parent = nullptr);

    MyAppState *createState();

    AppContext *context() const { return m_context; }
    Navigator *navigator() const { return m_navigator; }
    QWidget *firstScreen() const;
    QString title() const { return QStringLiteral("Velmora"); }

private:
    friend class MyAppState;
    AppContext *m_context;
    std::function<QWidget *(AppContext *, Navigator *)> m_firstScreenFactory;
    Navigator *m_navigator = nullptr;
    QStackedWidget *m_stack = nullptr;
};

// Runs start-up on `binding`: registrations, then main() (not awaited; a failure is reported
// on the console). Gives the context, which lives as long as the engine's view.
AppContext *runApplication(engine::EngineBinding *binding,
                           std::function<QWidget *(AppContext *, Navigator *)> firstScreen = {});

// main() of the start-up sequence.
QCoro::Task<> applicationMain(AppContext *context, std::function<QWidget *(AppContext *, Navigator *)> firstScreen);

} // namespace velmora

extern "C" Q_DECL_EXPORT void velmora_application_main(velmora::engine::EngineBinding *binding);
