// Screenshots of every screen and every alert the screens raise, on the real application (the
// host window over the engine, data/app.so with its fonts, the fixture's MariaDB, the
// test-pattern camera, the demo upload receiver, behind a relay that plays a slow or silent link),
// saved as PNG files under VELMORA_SCREENSHOT_DIR for people to look at. CTest runs it at 100 % and at 150 % scaling.
//
// The pictures are not compared with stored ones. What a test can judge is judged on the widgets:
// the sizes of texts and controls, the colours the screens fix, and that nothing is cut off or
// lies outside the window at the scaling in use.

#include "app_context.h"
#include "desk/authentication_upload.h"
#include "facilities/alert_dialog_facility.h"
#include "navigation/navigator.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_screen_view.h"
#include "screens/settings/mysql_setting.h"
#include "screens/settings/mysql_setting_view.h"
#include "theme/theme.h"
#include "widgets/outlined_text_field.h"
#include "widgets/snack_bar.h"
#include "frame_preview.h"

#include "desk_harness.h"
#include "slow_proxy.h"
#include "upload_relay.h"
#include "test_database.h"

#include <QAbstractAnimation>
#include <QComboBox>
#include <QDirIterator>
#include <QFontInfo>
#include <QRawFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Texts the screens give a size of their own (in pixels, bold or not); every other text is a
// body text or a label.
struct FixedText {
    const char *objectName;
    int pixelSize;
    bool bold;
};
const FixedText fixedTexts[] = {
    {"bannerTitle", 30, true},        {"formHeading", 30, true},          {"patientName", 20, true},
    {"takePictureButton", 16, false}, {"authenticationButton", 16, true}, {"heading", 30, true},
    {"saveButton", 18, true},         {"uploadStatusLabel", 14, false},
};
// Small labels: at least 12 px. Every other text: at least 14 px.
const QStringList labelTexts{QStringLiteral("versionLabel"), QStringLiteral("errorText")};

QString nameOf(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

QString textOf(const QWidget *w)
{
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->currentText();
    return {};
}

// Whether `w` and every widget it lies in show, up to `top`.
bool showsIn(const QWidget *w, const QWidget *top)
{
    return w->isVisibleTo(top) && w->isVisible();
}

// The checks every picture gets: text sizes, control sizes, nothing cut off, nothing outside the
// window. `under` is the screen or the alert card looked at.
void checkLook(QWidget *window, QWidget *under, const QString &what)
{
    SCOPED_TRACE(what.toStdString());
    const QRect windowRect = window->rect();
    for (QWidget *w : under->findChildren<QWidget *>()) {
        if (!showsIn(w, window) || w->width() == 0)
            continue;
        const QString name = nameOf(w);
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        // Scroll areas may hold more than they show; what lies in one is judged by the area.
        bool scrolled = false;
        for (QWidget *p = w->parentWidget(); p && p != under; p = p->parentWidget())
            scrolled |= qobject_cast<QScrollArea *>(p) != nullptr;
        if (!scrolled)
            EXPECT_TRUE(windowRect.contains(inWindow)) << qPrintable(name) << " lies outside the window";

        const QString text = textOf(w);
        const bool isText = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)
                            || qobject_cast<QComboBox *>(w);
        if (isText && !text.isEmpty()) {
            const QFontInfo info(w->font());
            const auto fixed = std::find_if(std::begin(fixedTexts), std::end(fixedTexts),
                                            [&](const FixedText &f) { return name == QLatin1String(f.objectName); });
            // Thai and Latin in Kanit, every character from the font itself (no fallback's
            // glyphs, no empty boxes).
            EXPECT_EQ(info.family(), QStringLiteral("Kanit")) << qPrintable(name);
            const QRawFont kanit = QRawFont::fromFont(w->font());
            for (const uint c : text.toUcs4()) {
                if (!QChar::isSpace(c) && c != u'&')
                    EXPECT_TRUE(kanit.supportsCharacter(c))
                        << qPrintable(name) << ": U+" << std::hex << c << " is not in Kanit";
            }
            if (fixed != std::end(fixedTexts)) {
                EXPECT_EQ(info.pixelSize(), fixed->pixelSize) << qPrintable(name);
                EXPECT_EQ(info.bold(), fixed->bold) << qPrintable(name);
            } else {
                EXPECT_GE(info.pixelSize(), labelTexts.contains(name) ? fontSizes::label : fontSizes::body)
                    << qPrintable(name) << " \"" << qPrintable(text) << "\"";
            }
            // The whole text shows: a label gets the room its text needs, a button the room of
            // its label and icon.
            if (auto *label = qobject_cast<QLabel *>(w); label && !scrolled) {
                const QSize need = label->wordWrap()
                                       ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                                       : label->sizeHint();
                EXPECT_GE(label->width(), need.width()) << qPrintable(name) << " cut: \"" << qPrintable(text) << "\"";
                EXPECT_GE(label->height(), need.height()) << qPrintable(name) << " cut: \"" << qPrintable(text) << "\"";
            } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
                const int textWidth = button->fontMetrics().horizontalAdvance(
                    QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")));
                const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
                EXPECT_LE(textWidth + iconWidth, button->width())
                    << qPrintable(name) << " cut: \"" << qPrintable(text) << "\"";
            }
        }
        // Inputs and buttons keep the height they ask for: a crowded screen must not squeeze them.
        if (qobject_cast<OutlinedTextField *>(w) || qobject_cast<QAbstractButton *>(w))
            EXPECT_GE(w->height(), w->sizeHint().height())
                << qPrintable(name) << " squeezed to " << w->height() << " of " << w->sizeHint().height();
        // A list shows its longest choice, a button its whole label with its padding.
        if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractButton *>(w))
            EXPECT_GE(w->width(), w->sizeHint().width())
                << qPrintable(name) << " narrowed to " << w->width() << " of " << w->sizeHint().width();
        // One control style: every control is a target of at least the controls' height.
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)) {
            EXPECT_GE(w->height(), controlHeight) << qPrintable(name);
            EXPECT_GE(w->width(), controlHeight) << qPrintable(name);
            EXPECT_FALSE(w->styleSheet().isEmpty()) << qPrintable(name) << " has the toolkit's default look";
        }
    }
}

// The colour at the middle of the left end of a filled button, inside its rounding.
QColor fillOf(QAbstractButton *button)
{
    const QImage image = button->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(int(button->height() / 2 * ratio), int(button->height() / 2 * ratio)));
}

// Runs SQL as the server's administrator (over its socket).
void adminSql(const TestDatabase &db, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("mariadb"),
            {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + db.dir + QStringLiteral("/mariadb.sock"),
             QStringLiteral("-uroot"), QStringLiteral("-e"), sql});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

class Screenshots {
public:
    explicit Screenshots(Desk &desk) : m_desk(desk) {}

    // Saves the window as <name>.png and checks what shows.
    void take(const QString &name, QWidget *under = nullptr)
    {
        // Let layouts and pending paints settle first.
        QCoreApplication::sendPostedEvents();
        QTest::qWait(50);
        const QString file = m_desk.artifactDir + QLatin1Char('/') + name + QStringLiteral(".png");
        QDir().mkpath(m_desk.artifactDir);
        const QImage picture = m_desk.window.grab().toImage();
        EXPECT_TRUE(picture.save(file)) << qPrintable(file);
        // The picture is taken at the scaling in use: 1300 x 750 logical pixels.
        const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
        EXPECT_EQ(picture.size(), QSize(qRound(1300 * scale), qRound(750 * scale))) << qPrintable(name);
        checkLook(&m_desk.window, under ? under : m_desk.navigator()->current(), name);
    }

    // Takes the picture of the one open alert, then checks the alert's own parts.
    AlertDialog *alert(const QString &name, const QString &title)
    {
        AlertDialog *a = m_desk.waitForAlert(title);
        if (!a)
            return nullptr;
        // The icon is taken once it is drawn whole (a looping one then only beats).
        {
            QWidget *icon = a->findChild<QWidget *>(QStringLiteral("alertIcon"));
            auto *playing = icon ? icon->findChild<QAbstractAnimation *>() : nullptr;
            EXPECT_TRUE(!playing
                        || QTest::qWaitFor([&] { return playing->state() != QAbstractAnimation::Running; }, kWaitMs));
        }
        take(name, a);
        // The alert's card lies in the window with its parts, and its buttons carry the
        // requested colours.
        for (QAbstractButton *b : {a->confirmButton(), a->cancelButton()}) {
            if (!b)
                continue;
            const QColor want = b == a->confirmButton()
                                    ? a->request().confirmColor.value_or(AlertRequest::defaultConfirmColor())
                                    : a->request().cancelColor.value_or(AlertRequest::defaultCancelColor());
            // The focused button's fill deepens; the other shows its colour as it is.
            const QColor fill = fillOf(b);
            if (b->hasFocus())
                EXPECT_LT(fill.lightness(), want.lightness()) << qPrintable(nameOf(b));
            else
                EXPECT_EQ(fill.rgb(), want.rgb()) << qPrintable(nameOf(b));
        }
        return a;
    }

private:
    Desk &m_desk;
};

// The colour of the widget's pixel at (fx, fy), fractions of its width and height.
QColor pixelAt(QWidget *widget, qreal fx, qreal fy)
{
    const QImage image = widget->grab().toImage();
    return image.pixelColor(qMin(int(image.width() * fx), image.width() - 1),
                            qMin(int(image.height() * fy), image.height() - 1));
}

// Whether some pixel of the widget has exactly that colour (the stems of its text do).
bool showsColour(QWidget *widget, const QColor &colour)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == colour.rgb())
                return true;
        }
    }
    return false;
}

// Waits until `value` has not changed for a while.
template<typename F>
bool settles(F value)
{
    auto last = value();
    for (int tries = 0; tries < 50; ++tries) {
        QTest::qWait(300);
        const auto now = value();
        if (now == last)
            return true;
        last = now;
    }
    return false;
}

// The home screen's upload states with a patient, a picture and a card number ready: the
// progress panel part-way and with everything sent, the success, the notice for each way an
// upload fails, and the line of the uploads waiting to be sent again.
void uploadStates(Desk &desk, Screenshots &shots, const DemoReceiver &receiver)
{
    HomeScreen *home = desk.home();
    HomeScreenState *h = home->state();
    ASSERT_TRUE(h->capturedFile);
    auto *authentication = home->findChild<QPushButton *>(QStringLiteral("authenticationButton"));
    auto *panel = home->findChild<QWidget *>(QStringLiteral("uploadPanel"));
    auto *bar = home->findChild<QProgressBar *>(QStringLiteral("uploadProgressBar"));
    auto *status = home->findChild<QLabel *>(QStringLiteral("uploadStatusLabel"));
    auto *notice = home->findChild<QLabel *>(QStringLiteral("uploadNotice"));
    ASSERT_TRUE(authentication && panel && bar && status && notice);
    AuthenticationUpload *upload = desk.app->context()->upload;
    ASSERT_NE(upload, nullptr);
    // No resend while the pictures are taken: the waiting line keeps its count.
    const OutboxTiming noResend{std::chrono::minutes(10), std::chrono::minutes(10)};
    upload->setLimits(HttpTimeouts{}, noResend);
    const QRegularExpression progressLine(QStringLiteral(R"(^อัพโหลด: (\d+) KB จาก (\d+) KB - (\d+\.\d\d) %$)"));

    // A photo as a high-resolution camera takes it: more than the buffers between the desk and
    // the relay hold, so that the bar follows the relay's pace.
    const QString picturePath = *h->capturedFile;
    const QByteArray taken = readAll(picturePath);
    {
        QImage photo(2800, 2000, QImage::Format_RGB32);
        QRandomGenerator noise(13);
        for (int y = 0; y < photo.height(); ++y)
            noise.fillRange(reinterpret_cast<quint32 *>(photo.scanLine(y)), photo.width());
        QFile f(picturePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && photo.save(&f, "JPEG", 100));
    }

    // ---- under way: the relay stops taking bytes once the bar is part-way ----
    UploadRelay link(receiver.port());
    ASSERT_NO_FATAL_FAILURE(writeSettingsFile(link.baseUrl()));
    link.pace = 512 * 1024;
    Desk::click(authentication);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 1500; }, kWaitMs)) << bar->value();
    link.reading = false;
    ASSERT_TRUE(settles([&] { return bar->value(); }));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), 10000);
    {
        const QRegularExpressionMatch m = progressLine.match(status->text());
        ASSERT_TRUE(m.hasMatch()) << status->text().toStdString();
        EXPECT_LT(m.captured(1).toLongLong(), m.captured(2).toLongLong());
        EXPECT_EQ(qRound(m.captured(3).toDouble() * 100), bar->value()) << "the line and the bar disagree";
    }
    shots.take(QStringLiteral("home-uploading"));
    // The bar and its line centred under the inputs.
    const auto middle = [&](QWidget *w) { return w->mapTo(&desk.window, w->rect().center()).x(); };
    EXPECT_NEAR(middle(bar), middle(home->view()->cardInput()), 1);
    EXPECT_NEAR(middle(status), middle(home->view()->cardInput()), 1);
    // Filled in the theme's blue, the rest of the track in its light blue.
    EXPECT_EQ(pixelAt(bar, 0.02, 0.5).rgb(), colours::progress.rgb());
    EXPECT_EQ(pixelAt(bar, 0.98, 0.5).rgb(), colours::progressTrack.rgb());

    // ---- everything sent, the answer held back: the whole bar and the line of the sent body ----
    link.holdAnswers = true;
    link.pace = 0;
    link.reading = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.answersHeld() == 1; }, kWaitMs)) << "the receiver did not answer";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(bar->value(), 10000);
    {
        const QRegularExpressionMatch m = progressLine.match(status->text());
        ASSERT_TRUE(m.hasMatch()) << status->text().toStdString();
        EXPECT_EQ(m.captured(1), m.captured(2));
        EXPECT_EQ(m.captured(3), QStringLiteral("100.00"));
    }
    shots.take(QStringLiteral("home-upload-sent"));
    EXPECT_EQ(pixelAt(bar, 0.98, 0.5).rgb(), colours::progress.rgb());

    // ---- the answer: success. Closed by its close icon, the patient stays for the uploads below ----
    link.release();
    AlertDialog *sent = shots.alert(QStringLiteral("alert-upload-success"), QStringLiteral("บันทึกข้อมูลสำเร็จ"));
    ASSERT_NE(sent, nullptr);
    Desk::click(sent->closeButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.alerts().isEmpty(); }, kWaitMs));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(notice->isVisible());
    {
        QFile f(picturePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(taken) == taken.size());
    }

    // ---- each way an upload fails: the notice under the inputs ----
    bool keptShot = false;
    const auto fails = [&](const char *name, const QString &why) {
        const qsizetype waitingBefore = upload->waiting();
        Desk::click(authentication);
        const QString prefix = QStringLiteral("อัพโหลดไม่สำเร็จ: ");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !h->uploading && notice->text().startsWith(prefix); }, kWaitMs))
            << notice->text().toStdString();
        // A request kept for resending is told once in an alert; its close icon leaves the
        // patient on the screen for the next try.
        if (upload->waiting() > waitingBefore) {
            const QString title = QStringLiteral("เก็บคำขอไว้ส่งใหม่อัตโนมัติ");
            AlertDialog *kept = keptShot ? desk.waitForAlert(title)
                                         : shots.alert(QStringLiteral("alert-upload-kept"), title);
            keptShot = true;
            ASSERT_NE(kept, nullptr);
            Desk::click(kept->closeButton());
            ASSERT_TRUE(QTest::qWaitFor([&] { return desk.alerts().isEmpty(); }, kWaitMs));
        }
        QString expected = prefix + why;
        if (upload->waiting() > 0) {
            const std::optional<QDateTime> next = upload->nextTry();
            ASSERT_TRUE(next.has_value());
            expected += QStringLiteral("\nรอส่งใหม่ %1 รายการ ครั้งต่อไปเวลา %2")
                            .arg(upload->waiting())
                            .arg(QLocale::c().toString(*next, QStringLiteral("HH:mm:ss")));
        }
        EXPECT_EQ(notice->text(), expected);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_FALSE(panel->isVisible());
        shots.take(QLatin1String(name));
        EXPECT_TRUE(showsColour(notice, colours::notFound)) << "the notice is not in the theme's red";
    };

    // Refused for good: a key the receiver does not know.
    QString wrongKey = DemoReceiver::apiKey();
    wrongKey[0] = QLatin1Char('X');
    ASSERT_NO_FATAL_FAILURE(writeSettingsFile(receiver.baseUrl(), wrongKey));
    ASSERT_NO_FATAL_FAILURE(fails("home-upload-refused-403", QStringLiteral("เซิร์ฟเวอร์ปฏิเสธข้อมูล (สถานะ 403) จะไม่ส่งซ้ำ")));
    EXPECT_EQ(upload->waiting(), 0);

    // Nobody listening.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ASSERT_NO_FATAL_FAILURE(writeSettingsFile(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
    ASSERT_NO_FATAL_FAILURE(
        fails("home-upload-failed-no-connection", QStringLiteral("เชื่อมต่อเซิร์ฟเวอร์ไม่ได้ เก็บไว้ส่งใหม่อัตโนมัติ")));
    EXPECT_EQ(upload->waiting(), 1);

    // The receiver's answer never comes through (a second rather than a minute to give up).
    upload->setLimits(HttpTimeouts{std::chrono::seconds(60), std::chrono::seconds(1)}, noResend);
    link.holdAnswers = true;
    ASSERT_NO_FATAL_FAILURE(writeSettingsFile(link.baseUrl()));
    ASSERT_NO_FATAL_FAILURE(
        fails("home-upload-failed-no-answer", QStringLiteral("เซิร์ฟเวอร์ไม่ตอบภายในเวลาที่กำหนด เก็บไว้ส่งใหม่อัตโนมัติ")));
    EXPECT_EQ(upload->waiting(), 2);
    upload->setLimits(HttpTimeouts{}, noResend);

    // The receiver cannot store the picture (its folder is gone, a file in its place): status 500.
    const QString away = receiver.folder() + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(receiver.folder(), away));
    {
        QFile blocker(receiver.folder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ASSERT_NO_FATAL_FAILURE(writeSettingsFile(receiver.baseUrl()));
    ASSERT_NO_FATAL_FAILURE(
        fails("home-upload-failed-server-error", QStringLiteral("เซิร์ฟเวอร์ตอบกลับด้วยสถานะ 500 เก็บไว้ส่งใหม่อัตโนมัติ")));
    EXPECT_EQ(upload->waiting(), 3);
    ASSERT_TRUE(QFile::remove(receiver.folder()) && QDir().rename(away, receiver.folder()));

    // ---- delivered at last: the screen ready for the next patient, the waiting line under the inputs ----
    Desk::click(authentication);
    AlertDialog *delivered = desk.waitForAlert(QStringLiteral("บันทึกข้อมูลสำเร็จ"));
    ASSERT_NE(delivered, nullptr);
    Desk::click(delivered->confirmButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.alerts().isEmpty(); }, kWaitMs));
    const std::optional<QDateTime> next = upload->nextTry();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(notice->text(), QStringLiteral("รอส่งใหม่ 3 รายการ ครั้งต่อไปเวลา ")
                                  + QLocale::c().toString(*next, QStringLiteral("HH:mm:ss")));
    EXPECT_TRUE(notice->isVisible());
    shots.take(QStringLiteral("home-outbox-waiting"));
    // One line, without the room of the longer notices before it.
    const QMargins margins = notice->contentsMargins();
    EXPECT_LE(notice->height(), notice->fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2);
}

TEST(Screenshots, EveryScreenAndEveryAlert)
{
    const TestDatabase db = testDatabase();
    ASSERT_NE(db.port, 0) << "the MariaDB fixture is not running";
    // A hospital database with no row in opdconfig, for the settings screen's "not found".
    ASSERT_NO_FATAL_FAILURE(adminSql(
        db,
        QStringLiteral(
            "CREATE DATABASE IF NOT EXISTS screenshots_none CHARACTER SET utf8mb4;"
            "CREATE TABLE IF NOT EXISTS screenshots_none.opdconfig (hospitalcode VARCHAR(5), hospitalname VARCHAR(150));"
            "GRANT SELECT ON screenshots_none.* TO 'velmora'@'%'; FLUSH PRIVILEGES;")));
    // The home screen reaches the server through this relay: slowed for the busy signs, and
    // gone for the lookup's failure.
    auto relay = std::make_unique<SlowProxy>(quint16(db.port));
    relay->delay = std::chrono::milliseconds(700);
    const QString uploads = privateHome->filePath(QStringLiteral("uploads"));
    DemoReceiver receiver(uploads);
    ASSERT_TRUE(receiver.waitUntilListening()) << "the demo upload receiver did not start";
    writeSettingsFile(receiver);
    const QString folder = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
    ASSERT_FALSE(folder.isEmpty()) << "VELMORA_SCREENSHOT_DIR names no folder";
    QDir(folder).removeRecursively();

    engine::EngineProject project;
    project.dataDirectory = QStringLiteral(VELMORA_TEST_DATA_DIR);
    auto desk = std::make_unique<Desk>(project);
    desk->artifactDir = folder;
    Screenshots shots(*desk);
    ASSERT_TRUE(desk->window.open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720)));

    // ---- the settings screen, opened by itself on a first start ----
    MysqlSetting *settings = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            desk->app = qobject_cast<MyApp *>(desk->window.viewController()->view()->root());
            settings = desk->app ? qobject_cast<MysqlSetting *>(desk->navigator()->current()) : nullptr;
            return settings && settings->isVisible() && settings->state()->portController->text() == u"3306";
        },
        kWaitMs));
    MysqlSettingState *s = settings->state();
    shots.take(QStringLiteral("settings"));
    // The side panel and its picture in the theme's colours.
    QWidget *side = settings->findChild<QWidget *>(QStringLiteral("sidePanel"));
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->grab().toImage().pixelColor(2, 2).rgb(), colours::sidePanel.rgb());
    EXPECT_EQ(side->width(), 220);

    // Every input empty: the messages under them.
    Desk::typeInto(s->widget()->view()->portInput(), QString());
    Desk::click(s->widget()->view()->saveButton());
    ASSERT_EQ(s->widget()->view()->hostInput()->errorText(), QStringLiteral("Please enter your IP Server."));
    shots.take(QStringLiteral("settings-empty-inputs"));

    // A wrong password: the server's own words.
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->hostInput(), db.host));
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->portInput(), QString::number(relay->port())));
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->userNameInput(), db.userName));
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->passwordInput(), QStringLiteral("wrong")));
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->databaseNameInput(), db.databaseName));
    Desk::click(s->widget()->view()->saveButton());
    AlertDialog *failed = shots.alert(QStringLiteral("alert-settings-failure"), QStringLiteral("เชื่อมต่อไม่สำเร็จ!!!"));
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->description().contains(QStringLiteral("Access denied"))) << failed->description().toStdString();
    Desk::click(failed->cancelButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk->alerts().isEmpty(); }, kWaitMs));

    // No hospital row.
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->passwordInput(), db.password));
    ASSERT_NO_FATAL_FAILURE(
        Desk::typeInto(s->widget()->view()->databaseNameInput(), QStringLiteral("screenshots_none")));
    Desk::click(s->widget()->view()->saveButton());
    AlertDialog *none = shots.alert(QStringLiteral("alert-settings-no-hospital"), QStringLiteral("เชื่อมต่อไม่สำเร็จ!!!"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->description(), QStringLiteral("ไม่พบข้อมูลโรงพยาบาลในตาราง opdconfig"));
    Desk::click(none->cancelButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk->alerts().isEmpty(); }, kWaitMs));

    // A slow server: the busy sign under the button, then the success.
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(s->widget()->view()->databaseNameInput(), db.databaseName));
    relay->slow = true;
    Desk::click(s->widget()->view()->saveButton());
    auto *checking = settings->findChild<QWidget *>(QStringLiteral("checkBusy"));
    ASSERT_TRUE(checking && QTest::qWaitFor([&] { return checking->isVisible(); }, kWaitMs));
    shots.take(QStringLiteral("settings-checking"));
    AlertDialog *saved = shots.alert(QStringLiteral("alert-connection-success"), QStringLiteral("การเชื่อมต่อสำเร็จ"));
    ASSERT_NE(saved, nullptr);
    relay->slow = false;
    Desk::click(saved->confirmButton());

    // ---- the home screen ----
    HomeScreen *home = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            home = desk->home();
            return desk->navigator()->current() == home && desk->alerts().isEmpty() && home->state()->hospCode
                   && !home->state()->cameras.isEmpty();
        },
        kWaitMs));
    HomeScreenState *h = home->state();
    shots.take(QStringLiteral("home"));
    auto *titleBar = home->findChild<QWidget *>(QStringLiteral("titleBar"));
    ASSERT_NE(titleBar, nullptr);
    EXPECT_EQ(titleBar->grab().toImage().pixelColor(4, 4).rgb(), colours::titleBar.rgb());
    auto *authentication = home->findChild<QPushButton *>(QStringLiteral("authenticationButton"));
    auto *gear = home->findChild<QToolButton *>(QStringLiteral("settingsButton"));
    ASSERT_TRUE(authentication && gear);
    EXPECT_EQ(authentication->width(), 400);
    EXPECT_GE(authentication->height(), 60); // ends rounded at radius 30
    EXPECT_EQ(gear->iconSize(), QSize(30, 30));
    // The focus ring: drawn round the gear and the secondary controls once they have the focus.
    for (QWidget *control :
         {static_cast<QWidget *>(gear), home->findChild<QWidget *>(QStringLiteral("resolutionSelector")),
          home->findChild<QWidget *>(QStringLiteral("cameraToggleButton"))}) {
        ASSERT_NE(control, nullptr);
        const auto edge = [&] {
            const QImage image = control->grab().toImage();
            return image.pixelColor(QPoint(int(1 * image.devicePixelRatio()), image.height() / 2));
        };
        const QColor unfocused = edge();
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_NE(unfocused.rgb(), colours::focusRing.rgb()) << qPrintable(nameOf(control));
        EXPECT_EQ(edge().rgb(), colours::focusRing.rgb()) << qPrintable(nameOf(control));
    }
    home->view()->hnInput()->setFocus(Qt::TabFocusReason);

    // Authentication with nothing filled in: the messages under the inputs and the alert.
    Desk::click(authentication);
    AlertDialog *incomplete = shots.alert(QStringLiteral("alert-upload-incomplete"),
                                          QStringLiteral("บันทึกข้อมูลไม่สำเร็จ!!!"));
    ASSERT_NE(incomplete, nullptr);
    Desk::click(incomplete->cancelButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk->alerts().isEmpty(); }, kWaitMs));
    shots.take(QStringLiteral("home-empty-inputs"));

    // A slow lookup: the busy sign, then the name.
    relay->slow = true;
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(home->view()->hnInput(), QStringLiteral("000012345")));
    auto *lookingUp = home->findChild<QWidget *>(QStringLiteral("lookupBusy"));
    ASSERT_TRUE(lookingUp && QTest::qWaitFor([&] { return lookingUp->isVisible(); }, kWaitMs));
    shots.take(QStringLiteral("home-looking-up"));
    auto *patientName = home->findChild<QLabel *>(QStringLiteral("patientName"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return patientName->text() == QStringLiteral("นายสมชาย ใจดี") && h->lookupsRunning == 0; }, kWaitMs));
    relay->slow = false;
    shots.take(QStringLiteral("home-patient-found"));

    // The test-pattern camera on.
    auto *toggle = home->findChild<QPushButton *>(QStringLiteral("cameraToggleButton"));
    Desk::click(toggle);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *preview = qobject_cast<camera::FramePreview *>(
                home->findChild<QWidget *>(QStringLiteral("cameraPreview")));
            return h->cameraInitialized && preview && preview->isVisible() && !preview->currentFrame().isNull();
        },
        kWaitMs));
    shots.take(QStringLiteral("home-camera-on"));

    // The picture, the card number, the upload and its success.
    Desk::click(home->findChild<QPushButton *>(QStringLiteral("takePictureButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h->capturedFile && !h->cameraInitialized; }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(home->view()->cardInput(), QStringLiteral("AB1234567")));
    shots.take(QStringLiteral("home-picture-taken"));
    ASSERT_NO_FATAL_FAILURE(uploadStates(*desk, shots, receiver));

    // The database gone: the lookup's failure, as wide as the window.
    relay.reset();
    ASSERT_NO_FATAL_FAILURE(Desk::typeInto(home->view()->hnInput(), QStringLiteral("1")));
    AlertDialog *lookupFailed = shots.alert(QStringLiteral("alert-lookup-failure"),
                                            QStringLiteral("การเชื่อมต่อฐานข้อมูลล้มเหลว"));
    ASSERT_NE(lookupFailed, nullptr);
    Desk::click(lookupFailed->confirmButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk->alerts().isEmpty(); }, kWaitMs));
    desk->window.close();
    desk.reset();

    // ---- a next start over a damaged settings file: removed, and said so ----
    int damaged = 0;
    for (QDirIterator it(privateHome->path(), {QStringLiteral("secure_storage.dat")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("not a sealed settings file");
            ++damaged;
        }
    }
    ASSERT_GT(damaged, 0) << "no settings file found under " << privateHome->path().toStdString();
    // And no test-pattern camera this time: the desk as it is with no camera attached.
    {
        QFile conf(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/velmora/velmora.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write(QStringLiteral("uploadServiceBase=%1\nuploadApiKey=%2\n")
                       .arg(receiver.baseUrl(), DemoReceiver::apiKey())
                       .toUtf8());
    }
    desk = std::make_unique<Desk>(project);
    desk->artifactDir = folder;
    Screenshots again(*desk);
    ASSERT_TRUE(desk->window.open(QStringLiteral("velmora"), QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            desk->app = qobject_cast<MyApp *>(desk->window.viewController()->view()->root());
            return desk->app && desk->window.isVisible();
        },
        kWaitMs));
    AlertDialog *removed = again.alert(QStringLiteral("alert-settings-removed"),
                                       QStringLiteral("การตั้งค่าที่บันทึกไว้อ่านไม่ได้และถูกลบแล้ว"));
    ASSERT_NE(removed, nullptr);
    EXPECT_TRUE(removed->confirmButton() && removed->cancelButton());
    Desk::click(removed->cancelButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk->alerts().isEmpty(); }, kWaitMs));

    // No camera: the re-check button, and its answer when it still finds none.
    QStringList messages;
    auto *messenger = desk->home()->findChild<ScaffoldMessenger *>();
    ASSERT_NE(messenger, nullptr);
    QObject::connect(messenger, &ScaffoldMessenger::snackBarShown, [&](const QString &t) { messages << t; });
    auto *recheck = desk->home()->findChild<QPushButton *>(QStringLiteral("recheckCameraButton"));
    ASSERT_NE(recheck, nullptr);
    // A machine with a camera attached shows its camera row instead; there is no such picture.
    if (QTest::qWaitFor([&] { return recheck->isVisible(); }, 2000)) {
        Desk::click(recheck);
        if (QTest::qWaitFor([&] { return messages.contains(QStringLiteral("ไม่พบกล้อง")); }, kWaitMs))
            again.take(QStringLiteral("home-no-camera"));
    }
    desk->window.close();
}

} // namespace

int main(int argc, char **argv)
{
    return runDeskTests(argc, argv);
}
