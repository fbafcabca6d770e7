// The patient lookup on the real home screen against the fixture's MariaDB.
#include "home_harness.h"
#include "slow_proxy.h"

#include "desk/failure_advice.h"
#include "mysql/mysql_client/connection.h"
#include "screens/settings/mysql_setting.h"
#include "screens/settings/mysql_setting_view.h"

#include "qcoro_test.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <QTcpServer>

#include "typing.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::HomeHarness;
using velmora::test::notFoundLine;
using velmora::test::testDatabase;

namespace {

constexpr int waitLimit = 15000;

class HomeLookup : public ::testing::Test {
protected:
    velmora::test::TestDatabase db = testDatabase();
    HomeHarness h;

    void SetUp() override { ASSERT_NE(db.port, 0) << "the mariadb fixture is not running"; }

    void startWithPort(int port)
    {
        h.storage.storeConnection(db, port);
        h.start();
        ASSERT_EQ(h.navigator.depth(), 1);
        h.hnEdit()->setFocus();
    }

    bool waitForName(const QString &name)
    {
        return QTest::qWaitFor([&] { return h.patientName() == name; }, waitLimit);
    }

    // Runs one statement as the test's own administrator of the test database.
    void sql(const QString &statement)
    {
        auto conn = velmora::test::runTask(
            MySQLConnection::createConnection(db.host, db.port, db.userName, db.password, db.databaseName));
        velmora::test::runTask(conn->connect());
        velmora::test::runTask(conn->execute(statement));
        velmora::test::runTask(conn->close());
    }

    // A loopback port on which nothing listens.
    static int deadPort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        const int port = server.serverPort();
        server.close();
        return port;
    }

    // Sockets this process holds open.
    static int openSockets()
    {
        int count = 0;
        for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            count += fd.symLinkTarget().contains(QStringLiteral("socket:"))
                     || QFile::symLinkTarget(fd.filePath()).startsWith(QStringLiteral("socket:"));
        return count;
    }
};

struct PatientCase {
    const char *hn;
    const char *shown; // nullptr: the not-found line
};

TEST_F(HomeLookup, TypingAnHnShowsTheNameAsTheDatabaseHoldsIt)
{
    startWithPort(db.port);
    const PatientCase cases[] = {
        {"000012345", "นายสมชาย ใจดี"}, {"000012346", "นางสาวมาลี ศรีสุข"},
        {"000012347", nullptr},        // first name NULL counts as not found
        {"000012348", "Aung Min Thu"}, // no prefix
        {"000012349", "ด.ช.ก้องภพ"},    // no last name
        {"999999999", nullptr},        // no such HN
    };
    for (const PatientCase &c : cases) {
        SCOPED_TRACE(c.hn);
        // Start from a found patient so that each case shows a change.
        h.hnInput()->setText(QStringLiteral("00001234"));
        QTest::keyClick(h.hnEdit(), Qt::Key_5);
        ASSERT_TRUE(waitForName(QStringLiteral("นายสมชาย ใจดี")));
        h.hnInput()->setText(QString());
        velmora::test::typeText(h.hnEdit(), QString::fromLatin1(c.hn));
        const QString expected = c.shown ? QString::fromUtf8(c.shown) : notFoundLine;
        EXPECT_TRUE(waitForName(expected)) << h.patientName().toStdString();
        EXPECT_EQ(h.state()->fname.has_value(), c.shown != nullptr);
    }
    EXPECT_TRUE(h.openAlerts().isEmpty());
}

TEST_F(HomeLookup, FilteredInputLooksUpTheDigitsAndDeletingADigitClearsTheName)
{
    startWithPort(db.port);
    velmora::test::typeText(h.hnEdit(), QStringLiteral("0000 1๒2a345"));
    EXPECT_EQ(h.hnInput()->text(), QStringLiteral("000012345"));
    ASSERT_TRUE(waitForName(QStringLiteral("นายสมชาย ใจดี")));

    // A screenshot to look at after the run.
    QDir().mkpath(QStringLiteral(VELMORA_HOME_ARTIFACT_DIR));
    EXPECT_TRUE(h.window.grab().save(QStringLiteral(VELMORA_HOME_ARTIFACT_DIR "/home_screen_patient_found.png")));

    QTest::keyClick(h.hnEdit(), Qt::Key_Backspace);
    EXPECT_TRUE(waitForName(notFoundLine));
    EXPECT_FALSE(h.state()->pname.has_value());
    EXPECT_FALSE(h.state()->lname.has_value());
}

TEST_F(HomeLookup, EnterRepeatsTheLookupAndProgramEditsStartNone)
{
    const QString hn =
        QStringLiteral("990000%1").arg(QCoreApplication::applicationPid() % 1000, 3, 10, QLatin1Char('0'));
    sql(QStringLiteral("DELETE FROM patient WHERE hn = '%1'").arg(hn));
    startWithPort(db.port);
    velmora::test::typeText(h.hnEdit(), hn);
    ASSERT_TRUE(waitForName(notFoundLine));

    sql(QStringLiteral("INSERT INTO patient (hn, pname, fname, lname) VALUES ('%1', 'นาง', 'ทดสอบ', 'ซ้ำ')").arg(hn));
    QTest::keyClick(h.hnEdit(), Qt::Key_Return);
    EXPECT_TRUE(waitForName(QStringLiteral("นางทดสอบ ซ้ำ")));

    // The program's own edits do not look up: the name stays although the HN is gone.
    h.state()->hnController->setText(QString());
    QTest::qWait(300);
    EXPECT_EQ(h.patientName(), QStringLiteral("นางทดสอบ ซ้ำ"));
    sql(QStringLiteral("DELETE FROM patient WHERE hn = '%1'").arg(hn));
}

TEST_F(HomeLookup, ALateAnswerForAnEarlierHnDoesNotReplaceTheCurrentName)
{
    velmora::test::SlowProxy proxy(quint16(db.port));
    startWithPort(proxy.port());
    h.hnInput()->setText(QStringLiteral("000012345"));

    proxy.slow = true; // only the first lookup's connection answers late
    QTest::keyClick(h.hnEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.accepted == 1; }, waitLimit));
    proxy.slow = false;

    QTest::keyClick(h.hnEdit(), Qt::Key_Backspace);
    QTest::keyClick(h.hnEdit(), Qt::Key_6);
    ASSERT_TRUE(waitForName(QStringLiteral("นางสาวมาลี ศรีสุข")));

    bool slowDone = false;
    QObject::connect(&proxy, &velmora::test::SlowProxy::clientClosed, [&](bool wasSlow) { slowDone |= wasSlow; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return slowDone; }, waitLimit)); // the late lookup has ended
    QTest::qWait(50);
    EXPECT_EQ(h.patientName(), QStringLiteral("นางสาวมาลี ศรีสุข"));
    EXPECT_EQ(h.state()->fname, QStringLiteral("มาลี"));
    EXPECT_TRUE(h.openAlerts().isEmpty());
}

TEST_F(HomeLookup, ASlowLookupShowsTheBusySignUntilItsAnswerAndBlocksNothing)
{
    velmora::test::SlowProxy proxy(quint16(db.port));
    startWithPort(proxy.port());
    auto *busy = h.find("lookupBusy");
    ASSERT_NE(busy, nullptr);
    h.hnInput()->setText(QStringLiteral("000012345"));
    h.hnEdit()->setFocus();

    proxy.slow = true;
    QTest::keyClick(h.hnEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy->isVisible(); }, waitLimit));
    EXPECT_TRUE(h.openAlerts().isEmpty()); // a sign in the screen, not a dialog
    // The input still takes keys meanwhile.
    QTest::keyClick(h.hnEdit(), Qt::Key_Backspace);
    EXPECT_EQ(h.hnInput()->text(), QStringLiteral("00001234"));
    proxy.slow = false;
    QTest::keyClick(h.hnEdit(), Qt::Key_5);
    ASSERT_TRUE(waitForName(QStringLiteral("นายสมชาย ใจดี")));
    // Still busy while the held lookup has not ended; gone once every lookup has.
    bool slowDone = false;
    QObject::connect(&proxy, &velmora::test::SlowProxy::clientClosed, [&](bool wasSlow) { slowDone |= wasSlow; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return slowDone && h.state()->lookupsRunning == 0; }, waitLimit));
    EXPECT_FALSE(busy->isVisible());
}

TEST_F(HomeLookup, WithNoSettingsTheFirstEditShowsTheFailureAlertAtOnce)
{
    h.start();
    ASSERT_EQ(h.navigator.depth(), 2); // the settings screen opened itself
    h.navigator.pop();
    QTest::qWait(20);
    h.hnEdit()->setFocus();

    QTest::keyClick(h.hnEdit(), Qt::Key_1);
    const auto alerts = h.openAlerts();
    ASSERT_EQ(alerts.size(), 1);
    const AlertRequest &r = alerts[0]->request();
    EXPECT_EQ(r.kind, AlertKind::error);
    EXPECT_EQ(r.title, QStringLiteral("การเชื่อมต่อฐานข้อมูลล้มเหลว"));
    EXPECT_FALSE(r.description.isEmpty());
    EXPECT_TRUE(r.onConfirm);
    EXPECT_FALSE(r.onCancel);
    EXPECT_FALSE(r.confirmLabel.has_value()); // the facility's "Ok"
    EXPECT_EQ(r.animation, AlertAnimation::scale);
    EXPECT_TRUE(r.loopHeaderAnimation);
    EXPECT_FALSE(r.width.has_value());
    EXPECT_FALSE(r.showCloseIcon);
    EXPECT_EQ(h.hnInput()->text(), QStringLiteral("1"));
}

TEST_F(HomeLookup, AnUnreachableServerGivesOneAlertPerKeystroke)
{
    startWithPort(deadPort());
    velmora::test::typeText(h.hnEdit(), QStringLiteral("123"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.openAlerts().size() == 3; }, waitLimit));
    QTest::qWait(200);
    EXPECT_EQ(h.openAlerts().size(), 3);
    // Nothing is known of 123: no name, and not the not-found line either, but the line that
    // says the lookup failed.
    EXPECT_EQ(h.patientName(), QStringLiteral("ค้นหาข้อมูลผู้ป่วยไม่สำเร็จ กด Enter ในช่องหมายเลข HN เพื่อลองอีกครั้ง"));

    // A letter or a space is dropped by the input: no edit, no lookup, no alert.
    for (AlertDialog *a : h.openAlerts())
        a->dismiss();
    velmora::test::typeText(h.hnEdit(), QStringLiteral("a "));
    QTest::keyClick(h.hnEdit(), Qt::Key_Space);
    EXPECT_FALSE(QTest::qWaitFor([&] { return !h.openAlerts().isEmpty(); }, 500));
    EXPECT_EQ(h.hnInput()->text(), QStringLiteral("123"));
}

TEST_F(HomeLookup, NamesFromTheDatabaseAreShownAsPlainText)
{
    const QString hn =
        QStringLiteral("980000%1").arg(QCoreApplication::applicationPid() % 1000, 3, 10, QLatin1Char('0'));
    sql(QStringLiteral("DELETE FROM patient WHERE hn = '%1'").arg(hn));
    sql(QStringLiteral("INSERT INTO patient (hn, pname, fname, lname) VALUES ('%1', '<b>', 'A<br>B', '&amp;')")
            .arg(hn));
    startWithPort(db.port);
    velmora::test::typeText(h.hnEdit(), hn);
    EXPECT_TRUE(waitForName(QStringLiteral("<b>A<br>B &amp;"))) << h.patientName().toStdString();
    EXPECT_EQ(h.find<QLabel>("patientName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(h.find<QLabel>("bannerTitle")->textFormat(), Qt::PlainText);
    sql(QStringLiteral("DELETE FROM patient WHERE hn = '%1'").arg(hn));
}

TEST_F(HomeLookup, AHundredFailingLookupsLeaveNoSocketOpen)
{
    startWithPort(db.port);
    // Logged in, then the query fails: the connection is open when the failure comes.
    h.storage.values[QStringLiteral("databaseName")] = QStringLiteral("information_schema");
    velmora::test::runTask(h.state()->initPlatformState());
    ASSERT_EQ(h.state()->databaseName, QStringLiteral("information_schema"));
    const int before = openSockets();
    h.hnInput()->setText(QStringLiteral("000012345"));
    for (int i = 0; i < 100; ++i)
        QTest::keyClick(h.hnEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.openAlerts().size() == 100; }, 60000)) << h.openAlerts().size();
    EXPECT_TRUE(h.openAlerts().first()->description().contains(QStringLiteral("patient")))
        << h.openAlerts().first()->description().toStdString();
    for (AlertDialog *a : h.openAlerts())
        a->dismiss();
    EXPECT_TRUE(QTest::qWaitFor([&] { return openSockets() <= before; }, 5000)) << openSockets() - before;
}

TEST_F(HomeLookup, AConfirmedSaveOnTheSettingsScreenFillsTheBannerWithoutARestart)
{
    h.start();
    auto *settings = qobject_cast<MysqlSetting *>(h.navigator.current());
    ASSERT_TRUE(settings);
    auto *s = settings->state();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->portController->text() == QStringLiteral("3306"); }, waitLimit));
    s->hostController->setText(db.host);
    s->portController->setText(QString::number(db.port));
    s->userNameController->setText(db.userName);
    s->passwordController->setText(db.password);
    s->databaseNameController->setText(db.databaseName);
    settings->view()->saveButton()->click();

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return h.openAlerts().size() == 1 && h.openAlerts()[0]->isSettled(); }, waitLimit));
    AlertDialog *success = h.openAlerts()[0];
    ASSERT_EQ(success->kind(), AlertKind::success) << success->description().toStdString();
    success->confirmButton()->click();

    ASSERT_TRUE(QTest::qWaitFor([&] { return h.text("bannerTitle") == QStringLiteral("10670 โรงพยาบาลทดสอบเวลโมรา"); },
                                waitLimit));
    EXPECT_EQ(h.navigator.current(), h.home);
    // The new settings serve the lookup at once.
    h.hnEdit()->setFocus();
    velmora::test::typeText(h.hnEdit(), QStringLiteral("000012346"));
    EXPECT_TRUE(waitForName(QStringLiteral("นางสาวมาลี ศรีสุข")));
}

} // namespace

namespace {

// Sends one key to whatever control has the focus, as the keyboard does.
void pressOnFocus(Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no control has the focus";
    QTest::keyClick(target, key);
}

} // namespace

// With the database down every keystroke opens its own alert. The operator answers them from
// the keyboard: ten Enters close ten alerts, the focus always on the button of the alert on
// top, and then the HN input has it again.
TEST_F(HomeLookup, TenFailingLookupsGiveTenAlertsThatTenEntersClose)
{
    startWithPort(deadPort());
    velmora::test::typeText(h.hnEdit(), QStringLiteral("1234567890"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.openAlerts().size() == 10; }, waitLimit)) << h.openAlerts().size();
    // Each failure tells the operator in Thai what happened before its own text.
    EXPECT_TRUE(h.openAlerts().first()->description().startsWith(failureAdvice(FailureKind::serverUnreachable) + u'\n'))
        << h.openAlerts().first()->description().toStdString();
    for (int left = 10; left > 0; --left) {
        SCOPED_TRACE(left);
        ASSERT_NO_FATAL_FAILURE(pressOnFocus(Qt::Key_Return));
        ASSERT_EQ(h.openAlerts().size(), left - 1);
    }
    EXPECT_EQ(QApplication::focusWidget(), h.hnEdit());
    EXPECT_EQ(h.hnInput()->text(), QStringLiteral("1234567890"));
}

// Once the failure's alert is closed, the result block still says that the lookup failed and
// how to try again, until a lookup of the HN in the input answers.
TEST_F(HomeLookup, AFailedLookupSaysSoUntilALookupOfTheHnAnswers)
{
    const QString failedLine = QStringLiteral("ค้นหาข้อมูลผู้ป่วยไม่สำเร็จ กด Enter ในช่องหมายเลข HN เพื่อลองอีกครั้ง");
    startWithPort(deadPort());
    velmora::test::typeText(h.hnEdit(), QStringLiteral("000012345"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.openAlerts().size() == 9; }, waitLimit));
    for (AlertDialog *a : h.openAlerts())
        a->dismiss();
    EXPECT_EQ(h.patientName(), failedLine);
    // Within the form's column.
    EXPECT_LE(h.find<QLabel>("patientName")->width(), 416);

    // Another HN typed: its lookup is pending (it will fail too); the line is not its.
    QTest::keyClick(h.hnEdit(), Qt::Key_Backspace);
    EXPECT_EQ(h.patientName(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.openAlerts().size() == 1; }, waitLimit));
    h.openAlerts().first()->dismiss();
    EXPECT_EQ(h.patientName(), failedLine);
    QTest::keyClick(h.hnEdit(), Qt::Key_5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.openAlerts().size() == 1; }, waitLimit));
    h.openAlerts().first()->dismiss();

    // The database is back: Enter in the HN input tries again and the name replaces the line.
    h.storage.storeConnection(db, db.port);
    velmora::test::runTask(h.state()->initPlatformState());
    h.hnEdit()->setFocus();
    QTest::keyClick(h.hnEdit(), Qt::Key_Return);
    EXPECT_TRUE(waitForName(QStringLiteral("นายสมชาย ใจดี"))) << h.patientName().toStdString();
}

// At the start the Authentication button has the focus; the digits of the first HN typed then
// are not lost: they go to the HN input as if typed there, and the lookup runs.
TEST_F(HomeLookup, DigitsTypedWhileAButtonHasTheFocusGoToTheHnInput)
{
    startWithPort(db.port);
    for (const char *button : {"authenticationButton", "cameraToggleButton", "recheckCameraButton"}) {
        SCOPED_TRACE(button);
        auto *target = h.find<QAbstractButton>(button);
        if (!target || !target->isVisible())
            continue;
        h.hnInput()->setText(QString());
        target->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), target);
        for (const QChar digit : QStringLiteral("000012345"))
            QTest::keyClick(QApplication::focusWidget(), digit.toLatin1());
        EXPECT_EQ(h.hnInput()->text(), QStringLiteral("000012345"));
        EXPECT_EQ(QApplication::focusWidget(), h.hnEdit());
        EXPECT_TRUE(waitForName(QStringLiteral("นายสมชาย ใจดี"))) << h.patientName().toStdString();
    }
    // Other keys keep their meaning on a button: Space presses it.
    auto *authentication = h.find<QAbstractButton>("authenticationButton");
    authentication->setFocus();
    QTest::keyClick(authentication, Qt::Key_Space);
    EXPECT_EQ(h.openAlerts().size(), 1); // the incomplete-data alert: no picture
    EXPECT_EQ(h.hnInput()->text(), QStringLiteral("000012345"));
}
