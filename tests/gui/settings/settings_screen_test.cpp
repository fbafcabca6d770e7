// The settings screen on a real screen stack, checking against the fixture's MariaDB and
// storing into the real sealed settings file.

#include "desk/failure_advice.h"
#include "facilities/alert_dialog_facility.h"
#include "support/errors.h"
#include "navigation/navigator.h"
#include "screens/settings/mysql_setting.h"
#include "screens/settings/mysql_setting_view.h"
#include "desk/settings_store.h"
#include "support/fire_and_forget.h"
#include "widgets/form.h"
#include "widgets/outlined_text_field.h"

#include "qcoro_test.h"
#include "slow_proxy.h"
#include "secure_storage.h"
#include "test_database.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace velmora;
using velmora::test::TestDatabase;

namespace {

// A login of these tests' own, so that its open connections can be counted on the server.
const QString testUser = QStringLiteral("settings_gui");
// The CREATE USER statement in makeDatabases spells out the same name and password, so a change
// here needs the same change there. The Thai letters take non-ASCII text through the input, the
// login and the storage.
const QString testPassword = QStringLiteral("ตั้งค่า-ทดสอบ-7");

// Runs SQL as the server's administrator (over its socket).
QString adminSql(const TestDatabase &db, const QString &sql)
{
    // The query goes through the command line client, so it needs no database code of the
    // application. -N drops the column names and -B the table drawing, which leaves the bare value
    // that a caller can turn into a number.
    QProcess p;
    p.start(QStringLiteral("mariadb"),
            {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + db.dir + QStringLiteral("/mariadb.sock"),
             QStringLiteral("-uroot"), QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-N"),
             QStringLiteral("-B"), QStringLiteral("-e"), sql});
    // These are EXPECT and not ASSERT because the function returns a value, and a fatal gtest
    // check can stand only in a function returning void. After a failure the caller still gets
    // whatever text was printed.
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The hospital databases the cases point at: opdconfig with one row, none, two, a NULL name,
// and no opdconfig table at all.
void makeDatabases(const TestDatabase &db)
{
    // Each object is dropped before it is made, so a second run on the same server starts from the
    // same state. settings_one.opdconfig has to exist before the LIKE copies of it. settings_bare
    // is granted too, although it has no table: without the grant its case would fail on a refused
    // access and not on the missing table.
    adminSql(db, QStringLiteral(R"(
        DROP USER IF EXISTS 'settings_gui'@'%';
        CREATE USER 'settings_gui'@'%' IDENTIFIED BY 'ตั้งค่า-ทดสอบ-7';
        DROP DATABASE IF EXISTS settings_one;  CREATE DATABASE settings_one CHARACTER SET utf8mb4;
        DROP DATABASE IF EXISTS settings_none; CREATE DATABASE settings_none CHARACTER SET utf8mb4;
        DROP DATABASE IF EXISTS settings_two;  CREATE DATABASE settings_two CHARACTER SET utf8mb4;
        DROP DATABASE IF EXISTS settings_null; CREATE DATABASE settings_null CHARACTER SET utf8mb4;
        DROP DATABASE IF EXISTS settings_bare; CREATE DATABASE settings_bare CHARACTER SET utf8mb4;
        CREATE TABLE settings_one.opdconfig (hospitalcode VARCHAR(5), hospitalname VARCHAR(150));
        INSERT INTO settings_one.opdconfig VALUES ('11001', 'โรงพยาบาลสมเด็จพระยุพราช "ท่าบ่อ"');
        CREATE TABLE settings_none.opdconfig LIKE settings_one.opdconfig;
        CREATE TABLE settings_two.opdconfig LIKE settings_one.opdconfig;
        INSERT INTO settings_two.opdconfig VALUES ('11001', 'ก'), ('11002', 'ข');
        CREATE TABLE settings_null.opdconfig LIKE settings_one.opdconfig;
        INSERT INTO settings_null.opdconfig VALUES (NULL, NULL);
        GRANT SELECT ON settings_one.* TO 'settings_gui'@'%';
        GRANT SELECT ON settings_none.* TO 'settings_gui'@'%';
        GRANT SELECT ON settings_two.* TO 'settings_gui'@'%';
        GRANT SELECT ON settings_null.* TO 'settings_gui'@'%';
        GRANT SELECT ON settings_bare.* TO 'settings_gui'@'%';
        FLUSH PRIVILEGES;)"));
}

// Counts the sessions the server itself lists for the tests' login. The query runs as root, so its
// own connection is not counted, and 0 means that the attempts of the screen have closed theirs.
int openConnectionsOfTestUser(const TestDatabase &db)
{
    return adminSql(db,
                    QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER='%1'").arg(testUser))
        .toInt();
}

// The real storage plugin over a sealed file in a temporary folder; records every write in
// order before handing it on.
class RecordingStorage : public QObject, public plugins::SecureStoragePlugin {
public:
    // Settings file and key both lie below `folder`. With the fixture's temporary folder each test
    // starts with nothing stored and leaves nothing behind for the next.
    explicit RecordingStorage(const QString &folder)
        : real(std::make_unique<secure_storage::LinuxStoragePlatform>(
            folder + QStringLiteral("/config/settings.dat"), folder + QStringLiteral("/key"), QStringLiteral("test"),
            secure_storage::LinuxStoragePlatform::Options{.useSecretService = false}))
    {
    }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        std::optional<QString> value = co_await real.read(key);
        co_return value;
    }
    // A single write is listed before it is stored, so it appears even when storing fails. It does
    // not count as a batch.
    QCoro::Task<> write(QString key, std::optional<QString> value) override
    {
        writes.emplace_back(key, value);
        co_await real.write(key, value);
    }
    // Recorded once stored: the store's work runs on its own thread and takes its time.
    QCoro::Task<> writeMany(std::vector<plugins::SecureStorageChange> changes) override
    {
        // `changes` is handed on without a move because it is still needed for the record below.
        // If storing throws, the co_await passes the exception on and neither `batches` nor
        // `writes` changes, so a test that sees the entries knows the file has them.
        QCoro::Task<> stored = real.writeMany(changes);
        co_await stored;
        ++batches;
        writes.insert(writes.end(), changes.begin(), changes.end());
    }

    // Public so that a test can put values into the file, or read them back, without leaving
    // entries in `writes`.
    secure_storage::SecureStorage real;
    // Keys and values in the order they were handed over. An empty optional stands for a key to be
    // removed.
    std::vector<std::pair<QString, std::optional<QString>>> writes;
    int batches = 0; // multi-key writes, each one atomic change of the file
};

// Each test gets a new fixture, with its own window, navigator and sealed file; the databases are
// shared by the whole suite. A test usually calls open(), then fill(), presses the save button and
// takes the outcome from waitForAlert(), `storage.writes` and stored(). `result` and `closed` tell
// how the screen was left.
class SettingsScreenTest : public ::testing::Test {
protected:
    // Once for the suite is enough: the tests' login has nothing but SELECT on these databases, so
    // no case can change what the next one finds.
    static void SetUpTestSuite()
    {
        ASSERT_NE(test::testDatabase().port, 0) << "the MariaDB fixture is not running";
        makeDatabases(test::testDatabase());
    }

    // The empty root page gives the navigator a depth of 1 and something to return to when a
    // settings screen closes. The window must be exposed before the tests send clicks and ask
    // about visibility.
    void SetUp() override
    {
        window.resize(1300, 750);
        navigator.setRoot(new QWidget);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The order matters. Alerts go first, then the pushed screens; each pop lets pushAndKeepResult
    // run on and write into `result` and `closed`, which must still exist at that moment.
    void TearDown() override
    {
        for (AlertDialog *a : AlertDialog::openAlerts(&window))
            a->dismiss();
        // Close what is still open while the fixture that receives the push's result lives.
        while (navigator.depth() > 1)
            navigator.pop();
        // Carries out the deletions still posted, without waiting for an event loop. The screens
        // were given pointers to `store` and `alerts`, and these members are destroyed before
        // `window`, so a screen left to the window's destructor would outlive them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Pushes a new settings screen and lets it fill its inputs. The push's result lands in
    // `result` once the screen closes.
    MysqlSetting *open()
    {
        // The caller gets the screen while it is still open, so the push cannot be awaited here:
        // it completes when the screen closes. startDetached lets it wait on its own.
        auto *screen = new MysqlSetting(&store, &alerts);
        startDetached(pushAndKeepResult(screen));
        // Reading the storage is asynchronous, so the first text in the port or host input is the
        // sign that filling has begun. With nothing stored it is the proposed port 3306 that ends
        // the wait.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !screen->state()->portController->text().isEmpty()
                       || !screen->state()->hostController->text().isEmpty();
            },
            5000));
        return screen;
    }

    // `result` is set before `closed`, so a test that has seen `closed` may read the result. The
    // coroutine works on the fixture's members and therefore must end before the fixture does.
    QCoro::Task<> pushAndKeepResult(QWidget *screen)
    {
        result = co_await navigator.push(screen);
        closed = true;
    }

    // Replaces the input's text as typing would (through its filter); key clicks carry only
    // ASCII, so the Thai texts go in as one edit.
    static void type(OutlinedTextField *field, const QString &text)
    {
        // QLineEdit::insert checks the new text against the input's validator, if there is one,
        // which setText would not do. An empty text simply leaves the input empty.
        field->lineEdit()->clear();
        field->lineEdit()->insert(text);
    }

    // The host is fixed to the fixture's; the tests reach a proxy, a silent server or a closed
    // door by the port alone. The port is a text so that a leading zero, an empty value or twenty
    // digits can be typed as well.
    void fill(MysqlSetting *screen, const QString &port, const QString &user, const QString &password,
              const QString &database)
    {
        MysqlSettingState *s = screen->state();
        type(s->widget()->view()->hostInput(), db.host);
        type(s->widget()->view()->portInput(), port);
        type(s->widget()->view()->userNameInput(), user);
        type(s->widget()->view()->passwordInput(), password);
        type(s->widget()->view()->databaseNameInput(), database);
    }

    // Returns the newest open alert once it has settled, so that a click on its buttons counts.
    // The 20 seconds must stay longer than the login's time-out, which one test waits for. When no
    // alert comes the result is null, so callers assert it before use.
    AlertDialog *waitForAlert()
    {
        AlertDialog *alert = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto open = AlertDialog::openAlerts(&window);
                alert = open.isEmpty() ? nullptr : open.last();
                return alert && alert->isSettled();
            },
            20000));
        return alert;
    }

    // Reads the file through the real plugin and not through the record, so it proves what was
    // really stored. A key that is not there gives nullopt.
    std::optional<QString> stored(const QString &key) { return test::runTask(storage.real.read(key)); }

    TestDatabase db = test::testDatabase();
    // The members from here on are built in this order and need it: `storage` takes the path of
    // `tmp`, `navigator` the window, and `store` the storage.
    QTemporaryDir tmp;
    QStackedWidget window;
    Navigator navigator{&window};
    AlertDialogFacility alerts;
    RecordingStorage storage{tmp.path()};
    SettingsStore store{&storage};
    // Stays invalid when the screen closes without a result, as with the back control; a confirmed
    // success makes it true.
    QVariant result;
    bool closed = false;
};

TEST_F(SettingsScreenTest, WithNothingStoredOnlyThePortIsProposedAndTheButtonHasFocus)
{
    MysqlSetting *screen = open();
    MysqlSettingState *s = screen->state();
    EXPECT_EQ(s->portController->text(), QStringLiteral("3306"));
    for (OutlinedTextField *f : {screen->view()->hostInput(), screen->view()->userNameInput(),
                                 screen->view()->passwordInput(), screen->view()->databaseNameInput()})
        EXPECT_EQ(f->text(), QString());
    // QWidget::focusWidget gives the child that last took the focus inside the screen, so the
    // check holds even if the desktop has not made the window active.
    EXPECT_EQ(screen->focusWidget(), s->widget()->view()->saveButton());
    EXPECT_EQ(s->widget()->view()->passwordInput()->lineEdit()->echoMode(), QLineEdit::Password);
}

TEST_F(SettingsScreenTest, AStoredConfigurationFillsTheFiveInputs)
{
    // The port has a leading zero to show that it is kept as text: read as a number it would come
    // back as 3306, which is also the proposed value and would hide a failed fill.
    const std::pair<QString, QString> values[] = {{SettingsStore::host, QStringLiteral("db.hospital")},
                                                  {SettingsStore::port, QStringLiteral("03306")},
                                                  {SettingsStore::userName, QStringLiteral("desk")},
                                                  {SettingsStore::password, QStringLiteral("รหัส ลับ")},
                                                  {SettingsStore::databaseName, QStringLiteral("hos")}};
    for (const auto &[key, value] : values)
        test::runTask(storage.real.write(key, value));
    MysqlSettingState *s = open()->state();
    EXPECT_EQ(s->hostController->text(), QStringLiteral("db.hospital"));
    EXPECT_EQ(s->portController->text(), QStringLiteral("03306"));
    EXPECT_EQ(s->userNameController->text(), QStringLiteral("desk"));
    EXPECT_EQ(s->passwordController->text(), QStringLiteral("รหัส ลับ"));
    EXPECT_EQ(s->databaseNameController->text(), QStringLiteral("hos"));
}

// The machine's velmora.conf proposes the connection to a user with nothing stored (never a
// password, and a user's own velmora.conf wins key by key); stored settings win over both.
TEST_F(SettingsScreenTest, MachineDefaultsFillAnEmptyScreenAndStoredSettingsWin)
{
    const QString etc = tmp.filePath(QStringLiteral("etc-xdg"));
    const QString home = tmp.filePath(QStringLiteral("config"));
    QDir().mkpath(etc + QStringLiteral("/velmora"));
    QDir().mkpath(home + QStringLiteral("/velmora"));
    // The QFile goes out of scope at the end of the lambda, which closes it and puts the text on
    // the disk before the screen reads it. A failed ASSERT leaves only the lambda, not the test.
    const auto write = [](const QString &path, const QByteArray &text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(etc + QStringLiteral("/velmora/velmora.conf"),
          "[General]\nuploadApiKey=k\n[connection]\nhost=db.hospital\nport=3307\nuserName=desk\n"
          "databaseName=hos\npassword=never-shown\n");
    // One key is enough to show the merging: the user name becomes desk-2, while host, port and
    // database name still come from the machine's file.
    write(home + QStringLiteral("/velmora/velmora.conf"), "[connection]\nuserName=desk-2\n");
    // The old values must be taken before qputenv replaces them, because the environment belongs
    // to the whole process and later tests would otherwise read these files.
    const QByteArray oldDirs = qgetenv("XDG_CONFIG_DIRS");
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(etc));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    // A scope guard also runs when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([&] {
        for (const auto &[name, old] : {std::pair{"XDG_CONFIG_DIRS", oldDirs}, std::pair{"XDG_CONFIG_HOME", oldHome}}) {
            // qgetenv gives a null array for a variable that was not set and an empty one for a
            // variable set to nothing, so both cases are put back as they were.
            if (old.isNull())
                qunsetenv(name);
            else
                qputenv(name, old);
        }
    });

    MysqlSettingState *s = open()->state();
    EXPECT_EQ(s->hostController->text(), QStringLiteral("db.hospital"));
    EXPECT_EQ(s->portController->text(), QStringLiteral("3307"));
    EXPECT_EQ(s->userNameController->text(), QStringLiteral("desk-2"));
    EXPECT_EQ(s->passwordController->text(), QString());
    EXPECT_EQ(s->databaseNameController->text(), QStringLiteral("hos"));
    // Closes the first screen so that the next open() builds a new one, which reads the storage
    // again.
    navigator.pop();

    const std::pair<QString, QString> values[] = {{SettingsStore::host, QStringLiteral("db.own")},
                                                  {SettingsStore::port, QStringLiteral("3306")},
                                                  {SettingsStore::userName, QStringLiteral("own")},
                                                  {SettingsStore::password, QStringLiteral("pw")},
                                                  {SettingsStore::databaseName, QStringLiteral("own_db")}};
    for (const auto &[key, value] : values)
        test::runTask(storage.real.write(key, value));
    s = open()->state();
    EXPECT_EQ(s->hostController->text(), QStringLiteral("db.own"));
    EXPECT_EQ(s->portController->text(), QStringLiteral("3306"));
    EXPECT_EQ(s->userNameController->text(), QStringLiteral("own"));
    EXPECT_EQ(s->passwordController->text(), QStringLiteral("pw"));
    EXPECT_EQ(s->databaseNameController->text(), QStringLiteral("own_db"));
}

// Filling stops at the first value missing after the host, and that is reported on the console.
TEST_F(SettingsScreenTest, AMissingStoredValueStopsTheFillingAndIsReported)
{
    // The user name is left out on purpose, while the password, which comes after it, is stored.
    // Its input staying empty shows that filling stops at the gap and does not skip over it.
    test::runTask(storage.real.write(SettingsStore::host, QStringLiteral("db.hospital")));
    test::runTask(storage.real.write(SettingsStore::port, QStringLiteral("3307")));
    test::runTask(storage.real.write(SettingsStore::password, QStringLiteral("pw")));
    // Static because a Qt message handler is a plain function pointer: its lambda can capture
    // nothing, but may use a static variable. The list outlives the test, hence the clear() for a
    // repeated run.
    static QStringList console;
    console.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &line) { console << line; });
    MysqlSettingState *s = open()->state();
    qInstallMessageHandler(previous);
    EXPECT_EQ(s->hostController->text(), QStringLiteral("db.hospital"));
    EXPECT_EQ(s->portController->text(), QStringLiteral("3307"));
    EXPECT_EQ(s->userNameController->text(), QString());
    EXPECT_EQ(s->passwordController->text(), QString()); // after the gap: not filled
    // Must be fatal, since first() on an empty list is not allowed.
    ASSERT_FALSE(console.filter(QStringLiteral("Unhandled failure")).isEmpty()) << console.join(u'\n').toStdString();
    EXPECT_TRUE(console.filter(QStringLiteral("Unhandled failure")).first().contains(QStringLiteral("userName")));
}

TEST_F(SettingsScreenTest, ThePortInputDropsWhatIsNotADigit)
{
    OutlinedTextField *port = open()->view()->portInput();
    port->lineEdit()->clear();
    // Of the eight characters typed, 3, 3, 0 and 6 remain; the letters, the dash and the space are
    // dropped one by one.
    QTest::keyClicks(port->lineEdit(), QStringLiteral("3a3-0 6x"));
    EXPECT_EQ(port->text(), QStringLiteral("3306"));
    port->lineEdit()->clear();
    // The last character is a Thai five, which Unicode counts as a digit too. The expected 1234
    // shows that the port takes only the digits 0 to 9.
    QGuiApplication::clipboard()->setText(QStringLiteral("12ab34 ๕"));
    port->lineEdit()->paste();
    if (QGuiApplication::clipboard()->text() != QStringLiteral("12ab34 ๕"))
        port->lineEdit()->insert(QStringLiteral("12ab34 ๕")); // no clipboard on this platform
    EXPECT_EQ(port->text(), QStringLiteral("1234"));
}

// Validation runs only on the button; an empty input stops the attempt before any connection.
TEST_F(SettingsScreenTest, AnEmptyInputShowsItsMessageAndConnectsNowhere)
{
    // Listens on a free port and stands where the database would be, so an attempt that got past
    // the validation would be noticed as a connection.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    MysqlSetting *screen = open();
    MysqlSettingState *s = screen->state();
    fill(screen, QString::number(server.serverPort()), QString(), QStringLiteral("pw"), QStringLiteral("db"));
    type(s->widget()->view()->passwordInput(), QStringLiteral(" "));         // spaces count as a value
    EXPECT_EQ(s->widget()->view()->userNameInput()->errorText(), QString()); // nothing while typing

    QTest::mouseClick(s->widget()->view()->saveButton(), Qt::LeftButton);
    EXPECT_EQ(s->widget()->view()->userNameInput()->errorText(), QStringLiteral("Please enter your username."));
    EXPECT_EQ(s->widget()->view()->passwordInput()->errorText(), QString());
    // Here the time-out is the good outcome, so this line takes the full 300 ms.
    EXPECT_FALSE(server.waitForNewConnection(300));
    EXPECT_TRUE(AlertDialog::openAlerts(&window).isEmpty());

    // The second press finds host, port and database name empty as well, the third also the
    // password: each input has its own message, and one empty input does not keep the others from
    // being checked.
    type(s->widget()->view()->hostInput(), QString());
    type(s->widget()->view()->databaseNameInput(), QString());
    type(s->widget()->view()->portInput(), QString());
    QTest::mouseClick(s->widget()->view()->saveButton(), Qt::LeftButton);
    EXPECT_EQ(s->widget()->view()->hostInput()->errorText(), QStringLiteral("Please enter your IP Server."));
    EXPECT_EQ(s->widget()->view()->portInput()->errorText(), QStringLiteral("Please enter your Port."));
    EXPECT_EQ(s->widget()->view()->databaseNameInput()->errorText(),
              QStringLiteral("Please enter your database name."));
    type(s->widget()->view()->passwordInput(), QString());
    QTest::mouseClick(s->widget()->view()->saveButton(), Qt::LeftButton);
    EXPECT_EQ(s->widget()->view()->passwordInput()->errorText(), QStringLiteral("Please enter your password."));
    EXPECT_TRUE(storage.writes.empty());
}

TEST_F(SettingsScreenTest, OneHospitalRowStoresTheSevenSettingsInOrderAndConfirmingCloses)
{
    MysqlSetting *screen = open();
    // The zero in front, say 03307 for port 3307, must not disturb the connection, and the stored
    // port must still have it.
    fill(screen, QStringLiteral("0") + QString::number(db.port), testUser, testPassword,
         QStringLiteral("settings_one"));
    QTest::mouseClick(screen->view()->saveButton(), Qt::LeftButton);

    AlertDialog *alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->kind(), AlertKind::success);
    EXPECT_EQ(alert->title(), QStringLiteral("การเชื่อมต่อสำเร็จ"));
    // The double quotes are part of the hospital's name in the table and must arrive unchanged in
    // the alert and in the file.
    const QString name = QStringLiteral("โรงพยาบาลสมเด็จพระยุพราช \"ท่าบ่อ\"");
    EXPECT_EQ(alert->description(), name + QStringLiteral(" สำเร็จการตั้งค่าเชื่อมต่อแล้ว?"));
    EXPECT_EQ(alert->confirmButton()->text(), QStringLiteral("ตกลง"));
    EXPECT_EQ(alert->cancelButton(), nullptr);

    // Code and name come from the opdconfig row, the other five from the inputs. The comparison
    // covers the order too.
    const std::vector<std::pair<QString, std::optional<QString>>> want{
        {SettingsStore::hospcode, QStringLiteral("11001")},
        {SettingsStore::hospname, name},
        {SettingsStore::host, db.host},
        {SettingsStore::port, QStringLiteral("0") + QString::number(db.port)}, // as typed
        {SettingsStore::userName, testUser},
        {SettingsStore::password, testPassword},
        {SettingsStore::databaseName, QStringLiteral("settings_one")}};
    EXPECT_EQ(storage.writes, want);
    EXPECT_EQ(storage.batches, 1); // as one atomic change
    EXPECT_EQ(stored(SettingsStore::hospname), name);
    // Polled, because the server may list a session for a moment after the client has closed it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return openConnectionsOfTestUser(db) == 0; }, 5000));

    // Storing alone does not close the screen; that is left to the confirm button.
    EXPECT_FALSE(closed);
    alert->confirmButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 2000));
    EXPECT_EQ(result, QVariant(true));
    EXPECT_EQ(navigator.depth(), 1);
}

// A server that is slow to answer: the check shows its busy sign in the screen after a moment
// (no dialog), the screen keeps taking input meanwhile, and the sign goes once the outcome is up.
TEST_F(SettingsScreenTest, ASlowServerShowsTheBusySignInTheScreenUntilTheOutcome)
{
    // Every answer of the real server is held back: the check takes a few seconds.
    velmora::test::SlowProxy proxy(quint16(db.port));
    ASSERT_NE(proxy.port(), 0);
    proxy.slow = true;
    // The delay has to be well above the moment the screen waits before it shows the sign, or the
    // answer would arrive first and the sign would never be seen.
    proxy.delay = std::chrono::milliseconds(500);
    MysqlSetting *screen = open();
    MysqlSettingState *s = screen->state();
    fill(screen, QString::number(proxy.port()), testUser, testPassword, QStringLiteral("settings_one"));
    auto *busy = screen->findChild<QWidget *>(QStringLiteral("checkBusy"));
    ASSERT_NE(busy, nullptr);
    auto *busyText = busy->findChild<QLabel *>(QStringLiteral("busyText"));
    ASSERT_NE(busyText, nullptr);

    QElapsedTimer sinceClick;
    bool seenEarly = false;
    QTimer early;
    // Looks every 10 ms and remembers whether the sign was up within 100 ms of the click. A single
    // look after the click could miss a short flicker.
    QObject::connect(&early, &QTimer::timeout, [&] { seenEarly |= busy->isVisible() && sinceClick.elapsed() < 100; });
    early.start(10);
    sinceClick.start();
    QTest::mouseClick(s->widget()->view()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy->isVisible(); }, 3000));
    early.stop();
    EXPECT_FALSE(seenEarly) << "the sign shows at once; an answer that comes at once would flicker it";
    EXPECT_TRUE(AlertDialog::openAlerts(&window).isEmpty()) << "a dialog instead of a sign in the screen";
    // Readable and inside the screen, under the button.
    EXPECT_EQ(busyText->text(), QStringLiteral("กำลังตรวจสอบการเชื่อมต่อ…"));
    EXPECT_GE(busyText->font().pixelSize(), 14);
    // The position is translated into the screen's coordinates, since the sign may sit inside
    // other widgets and its own geometry counts from its parent.
    const QRect onScreen(busy->mapTo(screen, QPoint(0, 0)), busy->size());
    EXPECT_TRUE(screen->rect().contains(onScreen)) << "the sign lies outside the screen";
    // The point at the button's full height is the first row below it, so an equal value still
    // means under the button.
    EXPECT_GE(
        onScreen.top(),
        s->widget()->view()->saveButton()->mapTo(screen, QPoint(0, s->widget()->view()->saveButton()->height())).y());
    // The screen still takes keys and the button stays as it is.
    QLineEdit *host = s->widget()->view()->hostInput()->lineEdit();
    // An edit during the check, made to tell apart the values at the press and the values at the
    // end: the input now reads the host with an x behind it, the stored host must not.
    host->setFocus();
    QTest::keyClick(host, Qt::Key_End);
    QTest::keyClick(host, Qt::Key_X);
    EXPECT_EQ(host->text(), db.host + QStringLiteral("x"));
    EXPECT_TRUE(s->widget()->view()->saveButton()->isEnabled());
    EXPECT_EQ(s->checksRunning(), 1);

    AlertDialog *alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("การเชื่อมต่อสำเร็จ"));
    EXPECT_FALSE(busy->isVisible());
    EXPECT_EQ(s->checksRunning(), 0);
    // The values checked are the ones typed at the press, not the later edit.
    EXPECT_EQ(stored(SettingsStore::host), db.host);
}

// A server that takes the connection and never answers (a paused database): the sign stays for
// the whole wait and goes when the login's time-out is reported.
TEST_F(SettingsScreenTest, AServerThatNeverAnswersKeepsTheBusySignUntilTheTimeOut)
{
    // The system completes the TCP connection for a listening socket, but nothing ever sends the
    // greeting with which a MariaDB server opens the login. The client therefore waits in the
    // login and not in the connect.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    MysqlSetting *screen = open();
    fill(screen, QString::number(silent.serverPort()), testUser, testPassword, QStringLiteral("settings_one"));
    auto *busy = screen->findChild<QWidget *>(QStringLiteral("checkBusy"));
    ASSERT_NE(busy, nullptr);
    QTest::mouseClick(screen->view()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(silent.waitForNewConnection(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy->isVisible(); }, 3000));
    // Still waiting a few seconds on: the sign stays and no alert has come.
    QTest::qWait(2000);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(AlertDialog::openAlerts(&window).isEmpty());

    AlertDialog *alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("เชื่อมต่อไม่สำเร็จ!!!"));
    // This wording tells the login's time-out from a refused connection, which has the same title.
    EXPECT_TRUE(alert->description().contains(QStringLiteral("did not complete the login")))
        << alert->description().toStdString();
    EXPECT_FALSE(busy->isVisible());
    EXPECT_TRUE(storage.writes.empty());
}

TEST_F(SettingsScreenTest, FailedAttemptsShowTheFailureAndCloseTheirConnections)
{
    // Shared by the cases with no row and with two rows: the hospital is accepted only when there
    // is exactly one.
    const QString notFound = QStringLiteral("ไม่พบข้อมูลโรงพยาบาลในตาราง opdconfig");
    // `description` judges the alert's text, because some texts contain parts that vary. `writes`
    // comes last with a default, so the cases that store nothing can leave it out.
    struct Case {
        const char *what;
        QString port, user, password, database;
        std::function<bool(const QString &)> description;
        bool writes = false;
    };
    const QString port = QString::number(db.port);
    // Twenty nines are about 10 to the 20th, more than a 64-bit integer holds, so the port already
    // fails as a number. 70000 is a readable number, but lies past the last port, 65535.
    const QString nines(20, u'9');
    const Case cases[] = {
        {"empty opdconfig", port, testUser, testPassword, QStringLiteral("settings_none"),
         [&](const QString &d) { return d == notFound; }},
        {"two opdconfig rows", port, testUser, testPassword, QStringLiteral("settings_two"),
         [&](const QString &d) { return d == notFound; }},
        {"no opdconfig table", port, testUser, testPassword, QStringLiteral("settings_bare"),
         [](const QString &d) {
             // 1146 is the server's error number for a table that does not exist.
             return d.contains(QStringLiteral("opdconfig")) && d.contains(QStringLiteral("1146"));
         }},
        {"wrong password", port, testUser, QStringLiteral("wrong"), QStringLiteral("settings_one"),
         [](const QString &d) {
             // Advice for the operator comes first, then the server's own words. The match stops
             // after the user name, since the server goes on with the client's host, which depends
             // on the machine.
             return d.startsWith(failureAdvice(FailureKind::loginRefused))
                    && d.contains(QStringLiteral("Access denied for user 'settings_gui'"));
         }},
        {"port of twenty nines", nines, testUser, testPassword, QStringLiteral("settings_one"),
         [&](const QString &d) {
             return d.startsWith(failureAdvice(FailureKind::portOrHostNotValid) + QStringLiteral("\nFormatException: "))
                    && d.contains(nines);
         }},
        {"port past the last one", QStringLiteral("70000"), testUser, testPassword, QStringLiteral("settings_one"),
         [](const QString &d) { return d.contains(QStringLiteral("70000")); }},
        // The keys are written before the NULL name is noticed; those writes stay done.
        {"NULL hospital name", port, testUser, testPassword, QStringLiteral("settings_null"),
         [](const QString &d) { return d.contains(QStringLiteral("\nAbsentValueError: ")); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the record of the case before, so that the count below belongs to this attempt;
        // the file itself is left alone.
        storage.writes.clear();
        MysqlSetting *screen = open();
        fill(screen, c.port, c.user, c.password, c.database);
        QTest::mouseClick(screen->view()->saveButton(), Qt::LeftButton);
        AlertDialog *alert = waitForAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->kind(), AlertKind::error);
        EXPECT_EQ(alert->title(), QStringLiteral("เชื่อมต่อไม่สำเร็จ!!!"));
        EXPECT_TRUE(c.description(alert->description())) << alert->description().toStdString();
        ASSERT_TRUE(alert->cancelButton());
        EXPECT_EQ(alert->cancelButton()->text(), QStringLiteral("ตกลง"));
        EXPECT_EQ(alert->confirmButton(), nullptr);
        // Seven is the whole set of settings, handed over in one batch, so there is no case with a
        // part of them.
        EXPECT_EQ(storage.writes.size(), c.writes ? 7u : 0u);
        // Holds for the failures after the login too, where the connection was already open. The
        // cases with an unusable port meet it at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return openConnectionsOfTestUser(db) == 0; }, 5000));

        // The operator stays on the screen with what was typed.
        alert->cancelButton()->click();
        // Gives the event loop time to close the screen, if the button did so by mistake, before
        // the navigator is asked.
        QTest::qWait(50);
        EXPECT_EQ(navigator.current(), screen);
        EXPECT_EQ(screen->state()->databaseNameController->text(), c.database);
        navigator.pop();
        // Deletes the popped screen now, so that the next case does not run beside it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(stored(SettingsStore::hospname), std::nullopt); // the NULL name removed its key
    // The typed settings did go into the file, although the attempt was reported as failed.
    EXPECT_EQ(stored(SettingsStore::databaseName), QStringLiteral("settings_null"));
}

// The back control closes at once with no result; an attempt still running goes on, stores
// its settings, and shows no alert over a screen that is gone.
TEST_F(SettingsScreenTest, BackClosesWithNoResultAndARunningAttemptStillStores)
{
    MysqlSetting *screen = open();
    fill(screen, QString::number(db.port), testUser, testPassword, QStringLiteral("settings_one"));
    QTest::mouseClick(screen->view()->saveButton(), Qt::LeftButton);
    // Follows the save click without running the event loop in between, so the attempt cannot have
    // ended yet.
    QTest::mouseClick(screen->view()->backButton(), Qt::LeftButton);
    // Checked without waiting: the push's coroutine has to run on within the click itself.
    EXPECT_TRUE(closed);
    EXPECT_FALSE(result.isValid());

    // The record is filled after the batch is stored, so seven entries mean that the file can be
    // read below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return storage.writes.size() == 7; }, 20000));
    // Leaves time for an alert that would come after the storing; without the wait the next check
    // could pass too early.
    QTest::qWait(100);
    EXPECT_TRUE(AlertDialog::openAlerts(&window).isEmpty());
    EXPECT_EQ(stored(SettingsStore::host), db.host);
    EXPECT_TRUE(QTest::qWaitFor([&] { return openConnectionsOfTestUser(db) == 0; }, 5000));
}

} // namespace
