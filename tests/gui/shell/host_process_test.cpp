// The velmora executable as a process: its exit codes, the arguments it hands on, and that
// closing the window shuts the engine down before the process ends.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A folder holding a copy of velmora and, when given, data/app.so (and data/app.real.so).
struct Installation {
    QTemporaryDir dir;
    QString program;

    Installation(const QString &app, const QString &realApp = {})
    {
        program = dir.filePath(QStringLiteral("velmora"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(VELMORA_TEST_HOST), program));
        QDir(dir.path()).mkpath(QStringLiteral("data/assets"));
        if (!app.isEmpty()) {
            EXPECT_TRUE(QFile::copy(app, dir.filePath(QStringLiteral("data/app.so"))));
        }
        if (!realApp.isEmpty()) {
            EXPECT_TRUE(QFile::copy(realApp, dir.filePath(QStringLiteral("data/app.real.so"))));
        }
    }

    struct Ended {
        int code;
        QString out;
        QString err;
    };

    // Runs velmora to its end; gives exit code and standard output.
    std::pair<int, QString> run(const QStringList &arguments)
    {
        const Ended ended = runWith(arguments, QProcessEnvironment::systemEnvironment());
        return {ended.code, ended.out};
    }

    Ended runWith(const QStringList &arguments, QProcessEnvironment env)
    {
        QProcess process;
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/config")));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "velmora did not end; output: " << process.readAll().toStdString();
            return {-1, {}, {}};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST(HostProcess, ExitsWithOneWhenTheEngineCannotBeMade)
{
    Installation install({});
    auto [code, output] = install.run({});
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(output.contains(QStringLiteral("ready")));
}

TEST(HostProcess, RunsTheApplicationAndExitsWithZeroAfterTheWindowCloses)
{
    Installation install(QStringLiteral(VELMORA_TEST_PROBE_APP), QStringLiteral(VELMORA_TEST_APP));
    auto [code, output] = install.run({QStringLiteral("two words"), QStringLiteral("ไทย"), QStringLiteral("-"),
                                       QStringLiteral("--"), QStringLiteral("-x")});
    EXPECT_EQ(code, 0) << output.toStdString();
    // Arguments arrive one text each, in order, without the program path; "--" ends the
    // options and is not handed on.
    EXPECT_TRUE(output.contains(QStringLiteral("args: two words|ไทย|-|-x\n"))) << output.toStdString();
    const qsizetype ready = output.indexOf(QStringLiteral("ready 1300x750"));
    const qsizetype shutDown = output.indexOf(QStringLiteral("engine shut down"));
    EXPECT_GE(ready, 0) << output.toStdString();
    EXPECT_GT(shutDown, ready) << output.toStdString();
    // A start with nothing to keep leaves nothing of its own in the user's home.
    for (const QString &made : {QStringLiteral("home/Documents"), QStringLiteral("home/data/velmora"),
                                QStringLiteral("home/data/org.velmora"), QStringLiteral("home/config/velmora"),
                                QStringLiteral("home/config/org.velmora"), QStringLiteral("home/.cache/velmora"),
                                QStringLiteral("home/.cache/org.velmora")})
        EXPECT_FALSE(QFileInfo::exists(install.dir.filePath(made))) << made.toStdString();
}

// What an administrator asks at a terminal works without a display: nothing of the toolkit
// starts (with no display the xcb platform would abort the process).
TEST(HostProcess, AnswersItsOptionsWithoutADisplay)
{
    Installation install(QStringLiteral(VELMORA_TEST_PROBE_APP), QStringLiteral(VELMORA_TEST_APP));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString usage = QStringLiteral("Usage: velmora [--help | --version]\n");
    struct Case {
        QStringList arguments;
        int code;
        QString outStart; // standard output begins with it
        QString err;      // standard error begins with it (empty: standard error is empty)
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, usage, {}},
        {{QStringLiteral("-h")}, 0, usage, {}},
        {{QStringLiteral("--version")}, 0, QStringLiteral("velmora " VELMORA_TEST_VERSION "\nCopyright"), {}},
        {{QStringLiteral("--bogus-option")},
         2,
         {},
         QStringLiteral("velmora: unknown option '--bogus-option'\n") + usage},
        // An unknown option wins over --help: a script with a typo learns of it.
        {{QStringLiteral("--help"), QStringLiteral("-platform")},
         2,
         {},
         QStringLiteral("velmora: unknown option '-platform'\n") + usage},
        {{QStringLiteral("--"), QStringLiteral("--help")}, -2, {}, {}}, // no option: the desk starts (and cannot)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const auto ended = install.runWith(c.arguments, env);
        if (c.code == -2) {
            EXPECT_NE(ended.code, 0); // the toolkit found no display
            continue;
        }
        EXPECT_EQ(ended.code, c.code) << ended.err.toStdString();
        if (c.outStart.isEmpty())
            EXPECT_EQ(ended.out, QString());
        else
            EXPECT_TRUE(ended.out.startsWith(c.outStart)) << ended.out.toStdString();
        if (c.err.isEmpty())
            EXPECT_EQ(ended.err, QString());
        else
            EXPECT_TRUE(ended.err.startsWith(c.err)) << ended.err.toStdString();
    }
    // Help and the manual page list every option that the program takes.
    const QString help = install.runWith({QStringLiteral("--help")}, env).out;
    QFile manual(QStringLiteral(VELMORA_TEST_MAN_PAGE));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString man = QString::fromUtf8(manual.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    for (const QString &option : {QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("--version")}) {
        EXPECT_TRUE(help.contains(option)) << option.toStdString();
        EXPECT_TRUE(man.contains(option)) << option.toStdString();
        EXPECT_EQ(install.runWith({option}, env).code, 0) << option.toStdString();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
