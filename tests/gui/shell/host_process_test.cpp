// The velmora executable as a process: its exit codes, the arguments it hands on, and that
// closing the window shuts the engine down before the process ends.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

    // Runs velmora to its end; gives exit code and standard output.
    std::pair<int, QString> run(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/config")));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "velmora did not end; output: " << process.readAll().toStdString();
            return {-1, {}};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput())};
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
    auto [code, output] = install.run({QStringLiteral("two words"), QStringLiteral("ไทย"), QStringLiteral("-x")});
    EXPECT_EQ(code, 0) << output.toStdString();
    // Arguments arrive one text each, in order, without the program path.
    EXPECT_TRUE(output.contains(QStringLiteral("args: two words|ไทย|-x\n"))) << output.toStdString();
    const qsizetype ready = output.indexOf(QStringLiteral("ready 1300x750"));
    const qsizetype shutDown = output.indexOf(QStringLiteral("engine shut down"));
    EXPECT_GE(ready, 0) << output.toStdString();
    EXPECT_GT(shutDown, ready) << output.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
