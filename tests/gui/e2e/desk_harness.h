#pragma once
// What the tests of the real desk share: the host window over the engine, every platform plugin
// and data/app.so in a private home, the demo upload receiver on a free loopback port, and the
// steps a test takes on the desk.

#include "facilities/alert_dialog_facility.h"
#include "main.h"
#include "navigation/navigator.h"
#include "screens/home/home_screen.h"
#include "widgets/outlined_text_field.h"
#include "engine_window.h"

#include "typing.h"

#include <velmora/engine/view_controller.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

namespace velmora::test {

inline constexpr int kWaitMs = 15000;

// The test's private home: settings, protected store, picture cache.
inline QTemporaryDir *privateHome = nullptr;

inline QStringList &consoleLines()
{
    static QStringList lines;
    return lines;
}

inline void recordConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    consoleLines() << message;
    fprintf(stderr, "%s\n", qPrintable(message));
}

// The demo upload receiver (PHP's built-in server) on a free loopback port, storing into a
// folder of the test's own.
class DemoReceiver {
public:
    explicit DemoReceiver(const QString &folder) : m_folder(folder)
    {
        // A free port: taken from the system, then handed to the receiver. Another process
        // could take it in between; then the receiver exits and start() reports it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_DEMO_API_KEY"), apiKey());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // A test that crashes must not leave the receiver running; the signal survives the
        // script's exec of the server.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral(VELMORA_SOURCE_DIR "/demo/upload/serve"), {QString::number(m_port), m_folder});
    }
    ~DemoReceiver()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Waits until the receiver accepts connections.
    bool waitUntilListening()
    {
        return QTest::qWaitFor(
                   [&] {
                       if (m_process.state() == QProcess::NotRunning)
                           return true;
                       QTcpSocket s;
                       s.connectToHost(QHostAddress::LocalHost, m_port);
                       return s.waitForConnected(200);
                   },
                   kWaitMs)
               && m_process.state() != QProcess::NotRunning;
    }

    static QString apiKey() { return QStringLiteral("E2eKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"); }
    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString folder() const { return m_folder; }

private:
    QString m_folder;
    quint16 m_port = 0;
    QProcess m_process;
};

// Whether the widget has drawn a picture: a tenth of it differs from its background.
inline bool drawsSomething(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    qsizetype drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0))
                ++drawn;
        }
    }
    return drawn * 10 >= qsizetype(image.width()) * image.height();
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The application's settings file: uploads to `serviceBase` with `apiKey`, and the test-pattern
// camera. The desk reads it at every send.
inline void writeSettingsFile(const QString &serviceBase, const QString &apiKey = DemoReceiver::apiKey())
{
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/velmora");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(folder + QStringLiteral("/velmora.conf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("uploadServiceBase=%1\nuploadApiKey=%2\n\n[camera]\ntestPattern=true\n")
                .arg(serviceBase, apiKey)
                .toUtf8());
}

inline void writeSettingsFile(const DemoReceiver &receiver)
{
    writeSettingsFile(receiver.baseUrl());
}

// The desk as the operator sees it, with the steps the test takes on it.
class Desk {
public:
    explicit Desk(engine::EngineProject project) : window(std::move(project)) {}

    host::EngineWindow window;
    MyApp *app = nullptr;
    int shot = 0;

    Navigator *navigator() const { return app->navigator(); }
    HomeScreen *home() const { return qobject_cast<HomeScreen *>(navigator()->root()); }

    template<typename T = QWidget>
    T *on(QWidget *screen, const char *name) const
    {
        return screen ? screen->findChild<T *>(QLatin1String(name)) : nullptr;
    }

    // Where screenshot() saves its pictures.
    QString artifactDir;

    // The window as it is now, saved as NN-step.png.
    void screenshot(const char *step)
    {
        QDir().mkpath(artifactDir);
        const QString file = QStringLiteral("%1/%2-%3.png")
                                 .arg(artifactDir)
                                 .arg(++shot, 2, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(step));
        EXPECT_TRUE(window.grab().save(file)) << qPrintable(file);
    }

    QList<AlertDialog *> alerts() { return AlertDialog::openAlerts(&window); }

    // Waits for the one open alert, settled, with that title.
    AlertDialog *waitForAlert(const QString &title)
    {
        AlertDialog *found = nullptr;
        const bool ok = QTest::qWaitFor(
            [&] {
                const auto open = alerts();
                found = open.size() == 1 && open.first()->title() == title && open.first()->isSettled() ? open.first()
                                                                                                        : nullptr;
                return found != nullptr;
            },
            kWaitMs);
        EXPECT_TRUE(ok) << "no settled alert \"" << title.toStdString() << "\"; open: " << describeAlerts();
        if (found) {
            // The header animation plays in; the picture is taken once it shows its icon.
            QWidget *icon = found->findChild<QWidget *>(QStringLiteral("alertIcon"));
            EXPECT_TRUE(icon && QTest::qWaitFor([&] { return drawsSomething(icon); }, kWaitMs))
                << "the alert's header icon stays empty";
        }
        return found;
    }

    std::string describeAlerts()
    {
        QStringList d;
        for (AlertDialog *a : alerts())
            d << a->title() + QStringLiteral(" / ") + a->description();
        return d.join(QStringLiteral("; ")).toStdString();
    }

    // Replaces the input's text by typing, as the operator would.
    static void typeInto(OutlinedTextField *field, const QString &text)
    {
        ASSERT_NE(field, nullptr);
        QLineEdit *edit = field->lineEdit();
        edit->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        test::typeText(edit, text);
        ASSERT_EQ(edit->text(), text);
    }

    static void click(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << qPrintable(button->objectName());
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

// The whole test program: a private home for everything the application keeps per user, then
// every test.
inline int runDeskTests(int argc, char **argv)
{
    // Everything the application keeps per user lands in the test's own folders; no system-wide
    // settings file and no Secret Service of the machine take part.
    QTemporaryDir home;
    privateHome = &home;
    const QByteArray root = QFile::encodeName(home.path());
    for (const char *folder : {"config", "data", "cache", "etc-xdg"})
        QDir().mkpath(home.filePath(QLatin1String(folder)));
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CONFIG_DIRS", root + "/etc-xdg");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-bus");

    qInstallMessageHandler(recordConsole);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    privateHome = nullptr;
    return result;
}

} // namespace velmora::test
