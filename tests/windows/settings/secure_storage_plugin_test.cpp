// The secure_storage plugin in its Windows form, under Wine: the file in the user's roaming
// folder named for this program, protected through DPAPI, read back by a new process; damaged,
// unreadable and held files; the file work off the UI thread, one operation at a time.

#include "secure_storage.h"
#include "windows_storage_platform.h"
#include "windows_store.h"
#include "held_file_access.h"

#include "qcoro_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace velmora::secure_storage;
using velmora::plugins::SecureStorageError;
using velmora::test::runTask;
namespace winstore = velmora::store::windows;

namespace {

const QString hospital = QStringLiteral("โรงพยาบาลส่งเสริมสุขภาพตำบล");

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes bytes where the store's file lives, as something other than the store would.
void putFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

class SecureStoragePluginTest : public ::testing::Test {
protected:
    void SetUp() override { QDir(folder()).removeRecursively(); }
    void TearDown() override { QDir(folder()).removeRecursively(); }

    // This program has no version record: the folder is its name.
    static QString folder()
    {
        return QString::fromStdWString(winstore::roamingAppDataFolder()).replace(QLatin1Char('\\'), QLatin1Char('/'))
               + QStringLiteral("/windows_secure_storage_plugin_test");
    }
    static QString filePath() { return folder() + QStringLiteral("/secure_storage.dat"); }
    static QString platformPath(const SecureStorage &storage)
    {
        return QDir::fromNativeSeparators(storage.platform().filePath());
    }
};

TEST_F(SecureStoragePluginTest, KeepsSettingsForTheNextProcessThroughDpapi)
{
    {
        SecureStorage storage(WindowsStoragePlatform::forCurrentUser());
        EXPECT_EQ(platformPath(storage), filePath());
        EXPECT_EQ(runTask(storage.read(QStringLiteral("host"))), std::nullopt);
        runTask(storage.writeMany({{QStringLiteral("host"), QStringLiteral("db.local")},
                                   {QStringLiteral("hospname"), hospital},
                                   {QStringLiteral("password"), QStringLiteral("รหัส-ทดสอบ-42")}}));
        runTask(storage.write(QStringLiteral("password"), std::nullopt));
    }
    // On disk only DPAPI's blob: nothing of the values in clear.
    const QByteArray onDisk = contentOf(filePath());
    ASSERT_FALSE(onDisk.isEmpty());
    EXPECT_FALSE(onDisk.contains("db.local"));
    EXPECT_FALSE(onDisk.contains(hospital.toUtf8()));
    EXPECT_EQ(QString::fromStdString(winstore::DpapiProtector().unprotect(onDisk.toStdString())),
              QStringLiteral("{\"host\":\"db.local\",\"hospname\":\"%1\"}").arg(hospital));

    // A new process (a desk started again) reads what this one wrote.
    QProcess reader;
    reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print"), QStringLiteral("hospname"),
                                                           QStringLiteral("host"), QStringLiteral("password")});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()),
              QStringLiteral("hospname=%1\nhost=db.local\npassword (none)\n").arg(hospital));
}

// A file DPAPI cannot open (damaged, or made for another user) goes, and the failure says so in
// the words the desk shows.
TEST_F(SecureStoragePluginTest, ADamagedFileIsRemovedAndTheFailureSaysSo)
{
    SecureStorage storage(WindowsStoragePlatform::forCurrentUser());
    runTask(storage.write(QStringLiteral("host"), QStringLiteral("db")));
    QByteArray damaged = contentOf(filePath());
    damaged[damaged.size() - 5] = char(damaged[damaged.size() - 5] ^ 1);
    putFile(filePath(), damaged);

    try {
        runTask(storage.read(QStringLiteral("host")));
        ADD_FAILURE() << "read a damaged file";
    } catch (const SecureStorageError &e) {
        EXPECT_EQ(e.kind(), SecureStorageError::Kind::Removed);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("ลบทิ้งแล้ว"))) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(filePath()));
    EXPECT_EQ(runTask(storage.read(QStringLiteral("host"))), std::nullopt);
    runTask(storage.write(QStringLiteral("host"), QStringLiteral("db2")));
    EXPECT_EQ(runTask(storage.read(QStringLiteral("host"))), QStringLiteral("db2"));
}

// Something the store cannot read in the file's place is never removed: reads find nothing,
// writes fail, and the store works again once it is gone.
TEST_F(SecureStoragePluginTest, AnUnreadableFileFailsWritesAndStays)
{
    ASSERT_TRUE(QDir().mkpath(filePath() + QStringLiteral("/inside")));
    SecureStorage storage(WindowsStoragePlatform::forCurrentUser());
    EXPECT_EQ(runTask(storage.read(QStringLiteral("host"))), std::nullopt);
    try {
        runTask(storage.write(QStringLiteral("host"), QStringLiteral("db")));
        ADD_FAILURE() << "wrote over a folder";
    } catch (const SecureStorageError &e) {
        EXPECT_EQ(e.kind(), SecureStorageError::Kind::Failed) << e.what();
    }
    EXPECT_TRUE(QFileInfo(filePath() + QStringLiteral("/inside")).isDir());

    ASSERT_TRUE(QDir(filePath()).removeRecursively());
    runTask(storage.write(QStringLiteral("host"), QStringLiteral("db")));
    EXPECT_EQ(runTask(storage.read(QStringLiteral("host"))), QStringLiteral("db"));
}

// The file work runs on the store's own thread: while a save is held, the UI thread's timers
// keep firing, and a second operation waits for the first instead of overlapping it.
TEST_F(SecureStoragePluginTest, TheUiThreadRunsWhileTheStoreWorksOneOperationAtATime)
{
    using HeldFile = velmora::test::HeldFileAccess<winstore::WinFileAccess>;
    class HeldPlatform : public StoragePlatform {
    public:
        explicit HeldPlatform(std::shared_ptr<HeldFile> file) : m_file(std::move(file)) {}
        QString filePath() const override { return QString::fromStdWString(m_file->path()); }
        std::shared_ptr<velmora::store::FileAccess> fileAccess() override { return m_file; }
        std::shared_ptr<velmora::store::DataProtector> protectorForAttempt() override { return m_protector; }
        QCoro::Task<bool> recover(std::exception_ptr) override { co_return false; }

    private:
        std::shared_ptr<HeldFile> m_file;
        std::shared_ptr<winstore::DpapiProtector> m_protector = std::make_shared<winstore::DpapiProtector>();
    };

    auto held = std::make_shared<HeldFile>(QDir::toNativeSeparators(filePath()).toStdWString());
    SecureStorage storage(std::make_unique<HeldPlatform>(held));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (held->entered() && ++ticks == 5)
            held->release();
    });
    ticker.start(10);
    QCoro::Task<> first = storage.writeMany(
        {{QStringLiteral("host"), QStringLiteral("db")}, {QStringLiteral("port"), QStringLiteral("3306")}});
    QCoro::Task<> second = storage.write(QStringLiteral("userName"), QStringLiteral("desk"));
    runTask(std::move(first));
    runTask(std::move(second));

    EXPECT_FALSE(held->timedOut) << "the UI thread was blocked while the file was written";
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(held->maxInside, 1);
    EXPECT_EQ(runTask(storage.read(QStringLiteral("userName"))), QStringLiteral("desk"));
    EXPECT_EQ(runTask(storage.read(QStringLiteral("port"))), QStringLiteral("3306"));
}

// --print <key>...: the keys' values as this user's plugin reads them, one "key=value" line
// each ("key (none)" for a missing key); the reading half of the test across processes.
int printKeys(const QStringList &keys)
{
    SecureStorage storage(WindowsStoragePlatform::forCurrentUser());
    QByteArray out;
    for (const QString &key : keys) {
        const std::optional<QString> value = runTask(storage.read(key));
        out += (value ? key + QLatin1Char('=') + *value : key + QStringLiteral(" (none)")).toUtf8() + '\n';
    }
    _setmode(_fileno(stdout), _O_BINARY); // lines end in "\n" alone
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1 && arguments[1] == QLatin1String("--print"))
        return printKeys(arguments.mid(2));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
