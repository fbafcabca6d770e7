#pragma once
// The widgets of the connection settings screen: the top bar, the side panel and the form,
// each made by its own builder, and refreshed from the state record.

#include <QObject>

class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velmora {

class BusySign;
class Form;
class MysqlSetting;
class MysqlSettingState;
class OutlinedTextField;

class MysqlSettingView : public QObject {
    Q_OBJECT
public:
    MysqlSettingView(MysqlSetting *screen, MysqlSettingState *state);

    // Makes every widget of the screen.
    void build();
    // Brings the widgets in step with the state.
    void refresh();

    OutlinedTextField *hostInput() const { return m_hostInput; }
    OutlinedTextField *portInput() const { return m_portInput; }
    OutlinedTextField *userNameInput() const { return m_userNameInput; }
    OutlinedTextField *passwordInput() const { return m_passwordInput; }
    OutlinedTextField *databaseNameInput() const { return m_databaseNameInput; }
    QPushButton *saveButton() const { return m_saveButton; }
    QToolButton *backButton() const { return m_backButton; }

private:
    QWidget *buildTopBar();
    QWidget *buildSidePanel();
    QWidget *buildForm();
    void buildInputs(Form *form, QVBoxLayout *column);
    void buildSaveButton(Form *form, QVBoxLayout *column);

    MysqlSetting *m_screen;
    MysqlSettingState *m_state;
    OutlinedTextField *m_hostInput = nullptr;
    OutlinedTextField *m_portInput = nullptr;
    OutlinedTextField *m_userNameInput = nullptr;
    OutlinedTextField *m_passwordInput = nullptr;
    OutlinedTextField *m_databaseNameInput = nullptr;
    QPushButton *m_saveButton = nullptr;
    QToolButton *m_backButton = nullptr;
    BusySign *m_checkBusy = nullptr;
};

} // namespace velmora
