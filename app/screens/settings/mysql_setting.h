#pragma once
// The connection settings screen: the operator types how to reach the hospital's MySQL
// database; "Test & Save Setting" checks the values against the server, reads the hospital's
// code and name from it and only then stores all seven settings.
//
// The screen is pushed on the Navigator over the home screen. It closes with the result true
// after a confirmed save, and with no result through the back control.
//
// As on the home screen, `MysqlSettingState` holds the record and the steps, and
// `MysqlSettingView` (mysql_setting_view.h) the widgets, refreshed from the record; the test
// of the values and the store writes are the desk's (desk/hospital_check.h).

#include "widgets/form.h"
#include "widgets/text_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace velmora {

class AlertDialogFacility;
class MysqlSetting;
class MysqlSettingView;
class SettingsStore;

class MysqlSettingState : public QObject {
    Q_OBJECT
public:
    MysqlSettingState(MysqlSetting *widget, SettingsStore *store, AlertDialogFacility *alerts);

    MysqlSetting *widget() const { return m_widget; }

    // Wraps the five inputs; its validate() runs all five validators at once.
    FormKey settingsFormKey;
    // The texts of the five inputs: text() reads what was typed, setText() fills them.
    TextController *const hostController = new TextController(this);
    TextController *const portController = new TextController(this);
    TextController *const userNameController = new TextController(this);
    TextController *const passwordController = new TextController(this);
    TextController *const databaseNameController = new TextController(this);
    SettingsStore *store;

    // Starts initPlatformState without waiting for it.
    void initState();
    // Fills the inputs from the store (port "3306" when no host is stored).
    QCoro::Task<> initPlatformState();
    // Makes the widgets once, through the view (defined beside it, in mysql_setting_view.cpp).
    void build();
    // Tests the typed values against the server and stores them with the hospital's code and
    // name; every outcome ends in one alert. Never throws.
    QCoro::Task<> saveSetting();
    void errorDialog(const QString &message);
    void successDialog(const QString &hospitalName);

    // Applies `change` whole, then refreshes the screen.
    void setState(const std::function<void()> &change);

    // Checks under way; a busy sign shows under the button while there is one.
    int checksRunning() const { return m_checksRunning; }
    // The save button: runs every validator, then saveSetting when all of them pass.
    void onSavePressed();
    // Closes the screen with `result` (none for the back control).
    void close(const QVariant &result);

private:
    friend class MysqlSetting;
    void refresh();

    MysqlSetting *m_widget;
    AlertDialogFacility *m_alerts;
    MysqlSettingView *m_view = nullptr;
    int m_checksRunning = 0;
};

class MysqlSetting : public QWidget {
    Q_OBJECT
public:
    // `store` and `alerts` must outlive the screen.
    MysqlSetting(SettingsStore *store, AlertDialogFacility *alerts, QWidget *parent = nullptr);

    MysqlSettingState *state() const { return m_state; }
    MysqlSettingView *view() const { return m_state->m_view; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    MysqlSettingState *m_state;
    bool m_shownOnce = false;
};

} // namespace velmora
