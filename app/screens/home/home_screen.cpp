#include "screens/home/home_screen.h"

#include "desk/authentication_upload.h"
#include "desk/connection_settings.h"
#include "desk/failure_advice.h"
#include "facilities/alert_dialog_facility.h"
#include "navigation/navigator.h"
#include "screens/settings/mysql_setting.h"
#include "support/errors.h"
#include "support/fire_and_forget.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

namespace velmora {

namespace {

// Runs `run` once, just after the application's first window was exposed and painted, or
// after a second at the latest (a screen that is never shown).
class FirstPaintHook : public QObject {
public:
    FirstPaintHook(QObject *context, std::function<void()> run) : QObject(context), m_run(std::move(run))
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(std::chrono::seconds(1), this, [this] { fire(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow *>(watched)->isExposed()) {
            // The window paints and flushes while the expose is handled: after that.
            QTimer::singleShot(0, this, [this] { fire(); });
        }
        return false;
    }

private:
    void fire()
    {
        if (!m_run)
            return;
        qApp->removeEventFilter(this);
        auto run = std::move(m_run);
        m_run = nullptr;
        run();
        deleteLater();
    }

    std::function<void()> m_run;
};

void afterFirstPaint(QObject *context, std::function<void()> run)
{
    new FirstPaintHook(context, std::move(run));
}

} // namespace

// ---- HomeScreen ----

HomeScreen::HomeScreen(HomeScreenDependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_state(createState(std::move(dependencies)))
{
    setObjectName(QStringLiteral("homeScreen"));
    m_state->build();
    // Start once the screen has its place on the stack, so that a settings screen opened at
    // start lands over it and not under it.
    QTimer::singleShot(0, m_state, &HomeScreenState::initState);
}

HomeScreen::~HomeScreen()
{
    m_state->dispose();
}

HomeScreenView *HomeScreen::view() const
{
    return m_state->m_view;
}

HomeScreenState *HomeScreen::createState(HomeScreenDependencies dependencies)
{
    return new HomeScreenState(this, std::move(dependencies));
}

void HomeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_focusGiven) {
        m_focusGiven = true;
        if (auto *button = findChild<QPushButton *>(QStringLiteral("authenticationButton")))
            button->setFocus(Qt::OtherFocusReason);
    }
}

// ---- HomeScreenState: record, refresh ----

HomeScreenState::HomeScreenState(HomeScreen *widget, HomeScreenDependencies dependencies)
    : QObject(widget)
    , m_widget(widget)
    , m_deps(std::move(dependencies))
{
    if (m_deps.upload) {
        QObject::connect(m_deps.upload, &AuthenticationUpload::outboxChanged, this, [this] { refreshOutbox(); });
        QObject::connect(m_deps.upload, &AuthenticationUpload::keptRequestRefused, this,
                         [this](const QString &, const QString &reason) {
                             setState([&] { uploadFailureText = QStringLiteral("ส่งซ้ำไม่สำเร็จ: ") + reason; });
                         });
        outboxWaiting = m_deps.upload->waiting();
        outboxNextTry = m_deps.upload->nextTry();
    }
}

HomeScreenState::~HomeScreenState() = default;

void HomeScreenState::setState(const std::function<void()> &change)
{
    change();
    dropDeliveredPictures();
    refresh();
}

void HomeScreenState::dropDeliveredPictures()
{
    // A patient's photo stays on the disk no longer than it is needed.
    for (qsizetype i = m_deliveredPictures.size() - 1; i >= 0; --i) {
        if (m_deliveredPictures[i] != capturedFile) {
            QFile::remove(m_deliveredPictures[i]);
            m_deliveredPictures.removeAt(i);
        }
    }
}

void HomeScreenState::refreshOutbox()
{
    if (!m_deps.upload)
        return;
    setState([this] {
        outboxWaiting = m_deps.upload->waiting();
        outboxNextTry = m_deps.upload->nextTry();
        // The line about a kept request follows the outbox: once nothing waits, all went.
        if (uploadFailureKept && outboxWaiting == 0) {
            uploadFailureText.reset();
            uploadFailureKept = false;
        }
    });
}

QDateTime HomeScreenState::now() const
{
    return m_deps.clock ? m_deps.clock() : QDateTime::currentDateTime();
}

Navigator *HomeScreenState::navigator() const
{
    return m_deps.navigator ? m_deps.navigator : Navigator::of(m_widget);
}

// ---- Start-up and settings ----

void HomeScreenState::initState()
{
    // The camera and level of the last session are the defaults of this one.
    if (const auto choice = m_deps.cameraChoice ? m_deps.cameraChoice->load() : std::nullopt) {
        m_rememberedCamera = choice->cameraName;
        setState([&] { mediaSettings.resolution = choice->resolution; });
    }
    // Listing the cameras loads the camera stack, dozens of libraries: only once the window
    // has been painted on screen, so that the desk shows as early as it can.
    QPointer<HomeScreenState> self(this);
    afterFirstPaint(this, [self] {
        if (self)
            startDetached(self->_fetchCameras());
    });
    startDetached(initPlatformState());
}

QCoro::Task<> HomeScreenState::initPlatformState()
{
    QPointer<HomeScreenState> self(this);
    ConnectionSettings stored;
    try {
        QCoro::Task<ConnectionSettings> reading = ConnectionSettings::read(*m_deps.settingsStore);
        stored = co_await reading;
    } catch (const SettingsStoreError &e) {
        // The store removed a file it could not read: say so at once and offer the settings.
        if (e.kind() != SettingsStoreError::Kind::removed || !self)
            throw;
        self->settingsRemoved(QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self)
        co_return;

    if (!stored.host) {
        startDetached(goToSetting());
        co_return;
    }

    // Every value but the host must be there (a confirmed save stores all seven); the ones
    // before a missing value stay set and the gap is reported.
    ConnectionSettings applied = m_lookup.connection();
    qsizetype missing = -1;
    for (qsizetype i = 0; i < ConnectionSettings::keys().size(); ++i) {
        if (!stored.at(i)) {
            missing = i;
            break;
        }
        applied.at(i) = stored.at(i);
    }
    m_lookup.setConnection(applied);
    setState([&] {
        hospCode = applied.hospCode;
        hospName = applied.hospName;
        host = applied.host;
        port = applied.port;
        userName = applied.userName;
        databaseName = applied.databaseName;
    });
    if (missing >= 0)
        throw AbsentValueError(QStringLiteral("No stored value for \"%1\"").arg(ConnectionSettings::keys()[missing]));
}

void HomeScreenState::settingsRemoved(const QString &description)
{
    if (!m_deps.alerts)
        return;
    AlertRequest request = AlertRequest::errorNotice(m_widget, QStringLiteral("การตั้งค่าที่บันทึกไว้อ่านไม่ได้และถูกลบแล้ว"),
                                                     description);
    // "ตกลง" closes the alert; the other button opens the settings screen.
    request.confirmLabel = QStringLiteral("ตั้งค่าการเชื่อมต่อ");
    request.confirmColor = AlertRequest::defaultConfirmColor();
    QPointer<HomeScreenState> self(this);
    request.onConfirm = [self] {
        if (self)
            startDetached(self->goToSetting());
    };
    m_deps.alerts->showAlert(std::move(request));
}

QCoro::Task<> HomeScreenState::goToSetting()
{
    QPointer<HomeScreenState> self(this);
    Navigator *stack = navigator();
    if (!stack)
        throw std::logic_error("the home screen is on no screen stack");
    QWidget *page = m_deps.settingScreenFactory ? m_deps.settingScreenFactory()
                                                : new MysqlSetting(m_deps.settingsStore, m_deps.alerts);
    const QVariant result = co_await stack->push(page);
    if (!self)
        co_return;
    // Back on the desk, the operator's next entry is an HN (the settings screen's focus went
    // with it).
    if (m_widget->isVisible())
        hnController->requestFocus();
    if (!result.isValid())
        co_return;
    co_await initPlatformState();
}

// ---- Patient lookup ----

QCoro::Task<> HomeScreenState::personDataGet(QString hn)
{
    QPointer<HomeScreenState> self(this);
    // The edit leaves the name without its HN: refreshed now, so the old name goes at once;
    // the busy sign stays while any lookup runs.
    setState([&] { ++lookupsRunning; });
    const auto finished = qScopeGuard([self] {
        if (self)
            self->setState([s = self.data()] { --s->lookupsRunning; });
    });
    std::exception_ptr failure;
    try {
        QCoro::Task<LookupAnswer> finding = m_lookup.find(hn);
        const LookupAnswer answer = co_await std::move(finding);
        // Only the newest lookup, and only while its HN is still the one in the input, may
        // change the name: a slow answer for an earlier text must not replace the current one.
        if (self && answer.newest && hnController->text() == answer.hn) {
            setState([&] {
                pname = answer.name.pname;
                fname = answer.name.fname;
                lname = answer.name.lname;
                patientHn = answer.hn;
                if (lookupFailedHn == answer.hn)
                    lookupFailedHn.reset();
            });
        }
        failure = answer.closeFailure;
    } catch (...) {
        failure = std::current_exception();
        // The result block says so while the input holds this HN.
        if (self && hnController->text() == hn)
            setState([&] { lookupFailedHn = hn; });
    }
    if (!failure || !self)
        co_return;
    // The name in the state belongs to another HN than the input's (the edit changed it), so
    // it is neither shown nor sent: nothing to undo here.
    AlertRequest request = AlertRequest::errorBanner(m_widget, QStringLiteral("การเชื่อมต่อฐานข้อมูลล้มเหลว"),
                                                     failureDescription(failure));
    request.onConfirm = [] {};
    m_deps.alerts->showAlert(std::move(request));
}

bool HomeScreenState::nameMatchesInput() const
{
    return hnController->text() == patientHn;
}

bool HomeScreenState::lookupFailedForInput() const
{
    return lookupFailedHn && *lookupFailedHn == hnController->text();
}

} // namespace velmora
