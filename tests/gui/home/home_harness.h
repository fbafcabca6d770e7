#pragma once
// The real home screen on a real screen stack, with an in-memory secure store, the real alert
// facility and a camera facility over the fake camera plugin.

#include "facilities/alert_dialog_facility.h"
#include "facilities/camera_facility.h"
#include "navigation/navigator.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_screen_view.h"
#include "desk/settings_store.h"
#include "widgets/outlined_text_field.h"

#include "fake_camera_plugin.h"
#include "memory_secure_storage.h"
#include "test_database.h"

#include <velmora/plugins/secure_storage_plugin.h>

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <map>
#include <memory>

namespace velmora::test {

// The in-memory store with the settings of a confirmed save at hand.
class MemoryStorage : public MemorySecureStorage {
public:
    // The seven values of a confirmed save against `db`.
    void storeConnection(const TestDatabase &db, int port)
    {
        values = {{QStringLiteral("hospcode"), QStringLiteral("10670")},
                  {QStringLiteral("hospname"), QStringLiteral("โรงพยาบาลทดสอบเวลโมรา")},
                  {QStringLiteral("host"), db.host},
                  {QStringLiteral("port"), QString::number(port)},
                  {QStringLiteral("userName"), db.userName},
                  {QStringLiteral("password"), db.password},
                  {QStringLiteral("databaseName"), db.databaseName}};
    }
};

class HomeHarness {
public:
    QStackedWidget window;
    Navigator navigator{&window};
    AlertDialogFacility alerts;
    MemoryStorage storage;
    SettingsStore store{&storage};
    FakeCameraPlugin cameraPlugin{0};
    CameraFacility cameraFacility{&cameraPlugin};
    HomeScreen *home = nullptr;

    // Builds the screen and lets its start (camera list, settings load) run.
    void start()
    {
        HomeScreenDependencies deps;
        deps.settingsStore = &store;
        deps.alerts = &alerts;
        deps.cameraFacility = &cameraFacility;
        deps.navigator = &navigator;
        home = new HomeScreen(deps);
        navigator.setRoot(home);
        window.resize(1300, 750);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&window);
        QTest::qWait(20);
    }

    ~HomeHarness()
    {
        for (AlertDialog *a : AlertDialog::openAlerts(&window))
            a->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    HomeScreenState *state() const { return home->state(); }
    OutlinedTextField *hnInput() const { return home->view()->hnInput(); }
    OutlinedTextField *cardInput() const { return home->view()->cardInput(); }
    QLineEdit *hnEdit() const { return hnInput()->lineEdit(); }
    template<typename T = QWidget>
    T *find(const char *name) const
    {
        return home->findChild<T *>(QString::fromLatin1(name));
    }
    QString text(const char *labelName) const { return find<QLabel>(labelName)->text(); }
    QString patientName() const { return text("patientName"); }
    QList<AlertDialog *> openAlerts() { return AlertDialog::openAlerts(&window); }
};

inline const QString notFoundLine = QStringLiteral("ไม่พบข้อมูลบุคคลนี้ในฐานข้อมูลของท่าน โปรดตรวจสอบ");

} // namespace velmora::test

// Readable QString values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
