// The plugin as the engine makes it: folders from the running program's version record under
// the user's XDG folders, the per-user key in a key file when no Secret Service answers.

#include "secure_storage.h"

#include "posix_file_access.h"
#include "held_file_access.h"
#include "qcoro_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace velmora::secure_storage;
using velmora::plugins::SecureStorageError;
using velmora::test::runTask;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

class SecureStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + u"/config"_qs));
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + u"/data"_qs));
        // No Secret Service can answer here, whatever the machine runs.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(tmp.path()) + "/no-bus");
    }
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    QTemporaryDir tmp;
    // "Test: Co. " cleaned; the product name as recorded by this test program.
    QString configFolder() { return tmp.path() + u"/config/Test_ Co/velmora-test"_qs; }
    QString dataFolder() { return tmp.path() + u"/data/Test_ Co/velmora-test"_qs; }
};

TEST_F(SecureStorageTest, KeepsSettingsAcrossRunsWithAPrivateKeyFile)
{
    // Another part of the program made the data folder first, open to all.
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    ASSERT_TRUE(QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                        | QFileDevice::ExeOther));
    {
        SecureStorage storage(LinuxStoragePlatform::forCurrentUser());
        EXPECT_EQ(storage.platform().filePath(), configFolder() + u"/secure_storage.dat"_qs);
        EXPECT_EQ(runTask(storage.read(u"host"_qs)), std::nullopt);
        runTask(storage.write(u"host"_qs, u"db.local"_qs));
        runTask(storage.write(u"hospname"_qs, QString::fromUtf8("โรงพยาบาลทดสอบ")));
    }
    EXPECT_EQ(modeOf(dataFolder() + u"/secure_storage.key"_qs), 0600u);
    EXPECT_EQ(modeOf(dataFolder()), 0700u);
    EXPECT_EQ(modeOf(configFolder()), 0700u);
    EXPECT_EQ(modeOf(configFolder() + u"/secure_storage.dat"_qs), 0600u);

    // A new run (a new plugin object) finds the same key and the same values.
    SecureStorage again(LinuxStoragePlatform::forCurrentUser());
    EXPECT_EQ(runTask(again.read(u"hospname"_qs)), QString::fromUtf8("โรงพยาบาลทดสอบ"));
    runTask(again.write(u"hospname"_qs, std::nullopt));
    EXPECT_EQ(runTask(again.read(u"hospname"_qs)), std::nullopt);
    EXPECT_EQ(runTask(again.read(u"host"_qs)), u"db.local"_qs);
}

// The key file is the file's recorded key source; when it is gone for good, nothing can open
// the file again: it goes, and the failure says so.
TEST_F(SecureStorageTest, AFileWhoseKeyIsGoneIsRemovedAndTheFailureSaysSo)
{
    SecureStorage first(LinuxStoragePlatform::forCurrentUser(false));
    runTask(first.write(u"host"_qs, u"db"_qs));
    ASSERT_TRUE(QFile::remove(dataFolder() + u"/secure_storage.key"_qs));

    SecureStorage second(LinuxStoragePlatform::forCurrentUser(false));
    try {
        runTask(second.read(u"host"_qs));
        ADD_FAILURE() << "read without the key";
    } catch (const SecureStorageError &e) {
        EXPECT_EQ(e.kind(), SecureStorageError::Kind::Removed);
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QString::fromUtf8("ลบทิ้งแล้ว")), -1) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(configFolder() + u"/secure_storage.dat"_qs));
    EXPECT_EQ(runTask(second.read(u"host"_qs)), std::nullopt);
}

TEST_F(SecureStorageTest, KeyFileWithoutAValidKeyIsReplacedForANewFile)
{
    QDir().mkpath(dataFolder());
    QFile key(dataFolder() + u"/secure_storage.key"_qs);
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("short");
    key.close();
    SecureStorage storage(LinuxStoragePlatform::forCurrentUser(false));
    runTask(storage.write(u"host"_qs, u"db"_qs));
    EXPECT_EQ(QFileInfo(key.fileName()).size(), 32);
    EXPECT_EQ(runTask(storage.read(u"host"_qs)), u"db"_qs);
}

// A key that exists but cannot be read is never replaced, and the file sealed under it stays.
TEST_F(SecureStorageTest, UnreadableKeyFileFailsTheOperationAndBothFilesStay)
{
    {
        SecureStorage storage(LinuxStoragePlatform::forCurrentUser(false));
        runTask(storage.write(u"host"_qs, u"db"_qs));
    }
    const QString keyPath = dataFolder() + u"/secure_storage.key"_qs;
    const QString dataPath = configFolder() + u"/secure_storage.dat"_qs;
    const QByteArray before = contentOf(dataPath);
    // A folder stands in the key's place: permissions would not stop root, who runs the tests.
    ASSERT_TRUE(QFile::rename(keyPath, keyPath + u".away"_qs));
    ASSERT_TRUE(QDir().mkpath(keyPath + u"/inside"_qs));

    SecureStorage storage(LinuxStoragePlatform::forCurrentUser(false));
    for (const bool viaWrite : {false, true}) {
        try {
            if (viaWrite)
                runTask(storage.write(u"host"_qs, u"other"_qs));
            else
                runTask(storage.read(u"host"_qs));
            ADD_FAILURE() << "the operation succeeded";
        } catch (const SecureStorageError &e) {
            EXPECT_EQ(e.kind(), SecureStorageError::Kind::KeyStoreUnavailable) << e.what();
        }
    }
    EXPECT_TRUE(QFileInfo(keyPath + u"/inside"_qs).isDir());
    EXPECT_EQ(contentOf(dataPath), before);

    ASSERT_TRUE(QDir(keyPath).removeRecursively());
    ASSERT_TRUE(QFile::rename(keyPath + u".away"_qs, keyPath));
    EXPECT_EQ(runTask(storage.read(u"host"_qs)), u"db"_qs);
}

// The file work runs on the store's own thread: while it is held back, the UI thread's timers
// keep firing, and a second operation waits for the first instead of overlapping it.
TEST_F(SecureStorageTest, TheUiThreadRunsWhileTheStoreWorksOneOperationAtATime)
{
    using HeldFile = velmora::test::HeldFileAccess<velmora::store::PosixFileAccess>;

    const QString path = tmp.path() + u"/held/secure_storage.dat"_qs;
    auto held = std::make_shared<HeldFile>(QFile::encodeName(path).toStdString());
    LinuxStoragePlatform::Options options;
    options.useSecretService = false;
    options.fileAccess = held;
    SecureStorage storage(
        std::make_unique<LinuxStoragePlatform>(path, tmp.path() + u"/held.key"_qs, u"test"_qs, options));

    // The UI thread counts its timer ticks while the save is held, then lets it go.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (held->entered() && ++ticks == 5)
            held->release();
    });
    ticker.start(10);
    QCoro::Task<> first = storage.writeMany({{u"host"_qs, u"db"_qs}, {u"port"_qs, u"3306"_qs}});
    QCoro::Task<> second = storage.write(u"userName"_qs, u"desk"_qs);
    runTask(std::move(first));
    runTask(std::move(second));

    EXPECT_FALSE(held->timedOut) << "the UI thread was blocked while the file was written";
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(held->maxInside, 1);
    EXPECT_EQ(runTask(storage.read(u"userName"_qs)), u"desk"_qs);
    EXPECT_EQ(runTask(storage.read(u"port"_qs)), u"3306"_qs);
}

// Settings written under the earlier company folder "Velmora" are read after the upgrade.
TEST_F(SecureStorageTest, AnUpgradeKeepsTheSettingsOfTheEarlierCompanyFolder)
{
    const QString oldConfig = tmp.path() + u"/config/Velmora/velmora-test"_qs;
    const QString oldData = tmp.path() + u"/data/Velmora/velmora-test"_qs;
    {
        SecureStorage before(std::make_unique<LinuxStoragePlatform>(
            oldConfig + u"/secure_storage.dat"_qs, oldData + u"/secure_storage.key"_qs, u"velmora-test"_qs,
            LinuxStoragePlatform::Options{.useSecretService = false}));
        runTask(before.write(u"host"_qs, u"db.local"_qs));
    }
    SecureStorage after(LinuxStoragePlatform::forCurrentUser(false));
    EXPECT_EQ(runTask(after.read(u"host"_qs)), u"db.local"_qs);
    EXPECT_EQ(modeOf(configFolder() + u"/secure_storage.dat"_qs), 0600u);
    EXPECT_EQ(modeOf(dataFolder() + u"/secure_storage.key"_qs), 0600u);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + u"/config/Velmora"_qs));
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + u"/data/Velmora"_qs));
}

} // namespace
