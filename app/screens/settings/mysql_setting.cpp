/*
 * Loads the stored MySQL connection values into five inputs, tests what the operator typed and
 * reports the outcome in a dialog. Building the screen makes the widgets first and then starts the
 * load; a press of the save button validates the form and starts the test. Both run as detached
 * coroutines that may resume after the screen is gone, so each checks a QPointer before touching
 * the state again. Changes to the inputs and to the count of running checks go through setState,
 * which refreshes the view afterwards.
 */
#include "screens/settings/mysql_setting.h"

#include "desk/connection_settings.h"
#include "desk/failure_advice.h"
#include "desk/hospital_check.h"
#include "facilities/alert_dialog_facility.h"
#include "navigation/navigator.h"
#include "support/errors.h"
#include "support/fire_and_forget.h"

#include <QScopeGuard>

#include <exception>
#include <optional>

namespace velmora {

MysqlSettingState::MysqlSettingState(MysqlSetting *widget, SettingsStore *store, AlertDialogFacility *alerts)
    : QObject(widget)
    , store(store)
    , m_widget(widget)
    , m_alerts(alerts)
{
}

void MysqlSettingState::setState(const std::function<void()> &change)
{
    change();
    refresh();
}

void MysqlSettingState::initState()
{
    startDetached(initPlatformState());
}

QCoro::Task<> MysqlSettingState::initPlatformState()
{
    QPointer<MysqlSettingState> self(this);
    // Copied to a local because the loop below resumes several times before the QPointer is
    // checked, and reading the member then could touch a destroyed object.
    SettingsStore *const settings = store;
    const QString keys[] = {SettingsStore::host, SettingsStore::port, SettingsStore::userName, SettingsStore::password,
                            SettingsStore::databaseName};
    std::optional<QString> values[5];
    for (int i = 0; i < 5; ++i)
        values[i] = co_await settings->readSetting(keys[i]);
    if (!self)
        co_return;

    // The host alone decides whether anything counts as stored; the password input is left
    // untouched in this branch.
    if (!values[0]) {
        // Nothing stored: what the administrator set for the machine, else the usual port.
        const ConnectionDefaults defaults = ConnectionDefaults::fromSettingsFiles();
        setState([&] {
            hostController->setText(defaults.host.value_or(QString()));
            portController->setText(defaults.port.value_or(QStringLiteral("3306")));
            userNameController->setText(defaults.userName.value_or(QString()));
            databaseNameController->setText(defaults.databaseName.value_or(QString()));
        });
        co_return;
    }
    TextController *const inputs[] = {hostController, portController, userNameController, passwordController,
                                      databaseNameController};
    // Filling stops at the first absent value. With a host but no port, the host is filled,
    // missing becomes 1 and the port's key is named in the error. The throw waits until setState
    // has returned, so the inputs already filled are still refreshed.
    int missing = -1;
    setState([&] {
        for (int i = 0; i < 5; ++i) {
            if (!values[i]) {
                missing = i;
                return;
            }
            inputs[i]->setText(*values[i]);
        }
    });
    if (missing >= 0)
        throw AbsentValueError(QStringLiteral("No stored value for \"%1\"").arg(keys[missing]));
}

QCoro::Task<> MysqlSettingState::saveSetting()
{
    QPointer<MysqlSettingState> self(this);
    ConnectionSettings typed;
    typed.host = hostController->text();
    typed.port = portController->text();
    typed.userName = userNameController->text();
    typed.password = passwordController->text();
    typed.databaseName = databaseNameController->text();
    HospitalCheck check(store);
    // A count rather than a flag, so with two overlapping saves it goes 1, 2, 1, 0 and the first
    // to finish does not end the busy state of the second.
    setState([this] { ++m_checksRunning; });
    // Lowers the count on every way out, after any dialog call below has returned, and does
    // nothing once the state is destroyed.
    const auto finished = qScopeGuard([self] {
        if (self)
            self->setState([s = self.data()] { --s->m_checksRunning; });
    });
    // Kept beyond the catch so that the test for a destroyed screen comes before either kind of
    // dialog.
    std::exception_ptr failure;
    std::optional<QString> hospitalName;
    try {
        QCoro::Task<std::optional<QString>> checking = check.testAndSave(typed);
        hospitalName = co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        errorDialog(failureDescription(failure));
    else if (hospitalName)
        successDialog(*hospitalName);
    else
        errorDialog(QStringLiteral("ไม่พบข้อมูลโรงพยาบาลในตาราง opdconfig"));
}

void MysqlSettingState::errorDialog(const QString &message)
{
    if (m_alerts)
        m_alerts->showAlert(AlertRequest::errorNotice(m_widget, QStringLiteral("เชื่อมต่อไม่สำเร็จ!!!"), message));
}

void MysqlSettingState::successDialog(const QString &hospitalName)
{
    if (!m_alerts)
        return;
    // The dialog's callback may run after this state is gone, hence the guarded pointer.
    QPointer<MysqlSettingState> self(this);
    m_alerts->showAlert(AlertRequest::success(m_widget, QStringLiteral("การเชื่อมต่อสำเร็จ"),
                                              hospitalName + QStringLiteral(" สำเร็จการตั้งค่าเชื่อมต่อแล้ว?"), [self] {
                                                  if (self)
                                                      self->close(true);
                                              }));
}

void MysqlSettingState::onSavePressed()
{
    Form *f = settingsFormKey.currentState();
    if (f && f->validate())
        startDetached(saveSetting());
}

void MysqlSettingState::close(const QVariant &result)
{
    if (Navigator *navigator = Navigator::of(m_widget))
        navigator->popPage(m_widget, result);
}

MysqlSetting::MysqlSetting(SettingsStore *store, AlertDialogFacility *alerts, QWidget *parent)
    : QWidget(parent)
    , m_state(new MysqlSettingState(this, store, alerts))
{
    setObjectName(QStringLiteral("mysqlSetting"));
    setAttribute(Qt::WA_StyledBackground);
    // Must precede initState, whose coroutine ends in a refresh of the widgets.
    m_state->build();
    m_state->initState();
}

void MysqlSetting::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show moves the focus to the screen itself; later shows leave it where the
    // operator had it.
    if (!m_shownOnce) {
        m_shownOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace velmora
