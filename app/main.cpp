/*
 * Starts the application on the engine's binding and builds its root widget.
 * velmora_application_main() hands over to runApplication(), which registers the facilities on a
 * new AppContext and starts applicationMain() without waiting for it to finish. That coroutine
 * initialises window control, starts the window set-up on its own and gives the binding a MyApp.
 * The MyApp constructor builds its contents through MyAppState: application-wide settings once,
 * then the screen stack, the Navigator and the first screen.
 */
#include "main.h"

#include "app_context.h"
#include "facilities/alert_dialog_facility.h"
#include "support/errors.h"
#include "navigation/navigator.h"
#include "screens/home/home_screen.h"
#include "support/fire_and_forget.h"
#include "thai_translator.h"
#include "theme/theme.h"
#include "widgets/button_keys.h"

#include <QApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmora {

WindowOptions windowSetupOptions()
{
    WindowOptions options;
    options.size = QSizeF(1300, 750);
    // Minimum and maximum equal to the size are what keep the window from being resized; change
    // all three together.
    options.minimumSize = QSizeF(1300, 750);
    options.maximumSize = QSizeF(1300, 750);
    options.alwaysOnTop = false;
    options.titleBarStyle = plugins::TitleBarStyle::normal;
    options.windowButtonsVisible = true;
    return options;
}

QLocale supportedLocale()
{
    return QLocale(QLocale::Thai, QLocale::Thailand);
}

// ---- MyApp -------------------------------------------------------------------------------

MyApp::MyApp(AppContext *context, std::function<QWidget *(AppContext *, Navigator *)> firstScreen, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_firstScreenFactory(std::move(firstScreen))
{
    setObjectName(QStringLiteral("myApp"));
    // The application's title for the toolkit; the window's own title bar keeps the host's.
    setWindowTitle(title());
    // Builds inside the constructor, so the navigator and the first screen exist once it returns.
    // The state is a child of this widget and is deleted with it.
    createState()->build();
}

MyAppState *MyApp::createState()
{
    return new MyAppState(this);
}

QWidget *MyApp::firstScreen() const
{
    return m_navigator ? m_navigator->root() : nullptr;
}

MyAppState::MyAppState(MyApp *widget) : QObject(widget), m_widget(widget)
{
}

QWidget *MyAppState::build()
{
    // Default locale, theme and button keys belong to the whole application, so only the first
    // MyApp sets them. The flag is set before the work: if the Thai texts fail to load, a later
    // MyApp does not try again.
    static bool toolkitPrepared = false;
    if (!toolkitPrepared) {
        toolkitPrepared = true;
        QLocale::setDefault(supportedLocale());
        if (!installStandardComponentTexts(*qApp))
            qWarning("The Thai texts of the standard components could not be loaded");
        applyTheme(*qApp, ColorScheme::fromSeed(seedColour()));
        installButtonKeys(*qApp);
    }
    m_widget->setLocale(supportedLocale());

    auto *layout = new QVBoxLayout(m_widget);
    layout->setContentsMargins(0, 0, 0, 0);
    m_widget->m_stack = new QStackedWidget(m_widget);
    m_widget->m_stack->setObjectName(QStringLiteral("screenStack"));
    layout->addWidget(m_widget->m_stack);
    // Made before the first screen, because both the factory and HomeScreenDependencies take the
    // navigator.
    m_widget->m_navigator = new Navigator(m_widget->m_stack, m_widget);

    QWidget *first = nullptr;
    if (m_widget->m_firstScreenFactory) {
        first = m_widget->m_firstScreenFactory(m_widget->m_context, m_widget->m_navigator);
    } else {
        AppContext *c = m_widget->m_context;
        HomeScreenDependencies deps;
        deps.settingsStore = c->settingsStore.get();
        deps.alerts = c->alerts;
        deps.cameraFacility = c->camera;
        deps.cameraChoice = c->cameraChoice.get();
        deps.navigator = m_widget->m_navigator;
        deps.upload = c->upload;
        first = new HomeScreen(std::move(deps));
    }
    m_widget->m_navigator->setRoot(first);
    return m_widget;
}

// ---- start-up ----------------------------------------------------------------------------

QCoro::Task<> applicationMain(AppContext *context, std::function<QWidget *(AppContext *, Navigator *)> firstScreen)
{
    engine::EngineBinding *binding = context->binding();
    QPointer<AppContext> guard(context);

    // 1. The binding to the engine is the first thing touched; nothing used it before.
    // 2. Window control must answer before any other window operation.
    co_await context->windowControl->initWindowControl();
    // The context may have been destroyed during the wait, so the guard is asked before the raw
    // pointer is used. If the initialisation throws, the coroutine ends there and no root is set.
    if (!guard) {
        co_return;
    }

    // 3, 4. The set-up runs on its own; its failures are reported, the root starts anyway.
    WindowControlFacility *windows = context->windowControl;
    QPointer<WindowControlFacility> windowsGuard(windows);
    // This lambda is a coroutine whose capture lives in the lambda object, so it relies on
    // prepareWindow() keeping `thenAction` until the action has ended.
    startDetached(windows->prepareWindow(windowSetupOptions(), [windowsGuard]() -> QCoro::Task<> {
        if (!windowsGuard) {
            co_return;
        }
        co_await windowsGuard->showWindow();
        // Checked again because the facility may have gone while showWindow() was awaited.
        if (windowsGuard) {
            co_await windowsGuard->focusWindow();
        }
    }));

    // 5. The root starts at once, possibly before the window has its final size.
    binding->setRoot(new MyApp(context, std::move(firstScreen)));
}

AppContext *runApplication(engine::EngineBinding *binding,
                           std::function<QWidget *(AppContext *, Navigator *)> firstScreen)
{
    // Unhandled failures are written in the same text form the screens show.
    unhandledFailureDescriber() = [](std::exception_ptr failure) { return exceptionText(failure); };

    auto *context = new AppContext(binding);
    // Must come before applicationMain(), which runs at once up to its first suspension and
    // already uses context->windowControl there.
    context->registerFacilities(AppContext::facilityRegistrations());
    startDetached(applicationMain(context, std::move(firstScreen)));
    return context;
}

} // namespace velmora

void velmora_application_main(velmora::engine::EngineBinding *binding)
{
    velmora::runApplication(binding);
}
