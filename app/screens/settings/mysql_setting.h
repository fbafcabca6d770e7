#pragma once
// The connection settings screen: the operator types how to reach the hospital's MySQL
// database; "Test & Save Setting" checks the values against the server, reads the hospital's
// code and name from it and only then stores all seven settings.
//
// The screen is pushed on the Navigator over the home screen. It closes with the result true
// after a confirmed save, and with no result through the back control.

#include "widgets/form.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QPushButton;
class QToolButton;

namespace velmora {

class AlertDialogFacility;
class BusySign;
class MysqlSetting;
class OutlinedTextField;
class SettingsStore;

class MysqlSettingState : public QObject {
    Q_OBJECT
public:
    MysqlSettingState(MysqlSetting *widget, SettingsStore *store, AlertDialogFacility *alerts);

    MysqlSetting *widget() const { return m_widget; }

    // Wraps the five inputs; its validate() runs all five validators at once.
    FormKey settingsFormKey;
    // The five inputs: text() reads what was typed, setText() fills them.
    OutlinedTextField *hostController = nullptr;
    OutlinedTextField *portController = nullptr;
    OutlinedTextField *userNameController = nullptr;
    OutlinedTextField *passwordController = nullptr;
    OutlinedTextField *databaseNameController = nullptr;
    SettingsStore *store;

    // Starts initPlatformState without waiting for it.
    void initState();
    // Fills the inputs from the store (port "3306" when no host is stored).
    QCoro::Task<> initPlatformState();
    // Makes the widgets once.
    void build();
    // Tests the typed values against the server and stores them with the hospital's code and
    // name; every outcome ends in one alert. Never throws.
    QCoro::Task<> saveSetting();
    void errorDialog(const QString &message);
    void successDialog(const QString &hospitalName);

    // Applies `change` whole, then refreshes the screen.
    void setState(const std::function<void()> &change);

    QPushButton *saveButton() const { return m_saveButton; }
    QToolButton *backButton() const { return m_backButton; }
    // Checks under way; a busy sign shows under the button while there is one.
    int checksRunning() const { return m_checksRunning; }

private:
    // Closes the screen with `result` (none for the back control).
    void _close(const QVariant &result);

    MysqlSetting *m_widget;
    AlertDialogFacility *m_alerts;
    QPushButton *m_saveButton = nullptr;
    QToolButton *m_backButton = nullptr;
    BusySign *m_checkBusy = nullptr;
    int m_checksRunning = 0;
};

class MysqlSetting : public QWidget {
    Q_OBJECT
public:
    // `store` and `alerts` must outlive the screen.
    MysqlSetting(SettingsStore *store, AlertDialogFacility *alerts, QWidget *parent = nullptr);

    MysqlSettingState *state() const { return m_state; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    MysqlSettingState *m_state;
    bool m_shownOnce = false;
};

} // namespace velmora
