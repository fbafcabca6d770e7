// The plugin as the engine makes it: folders from the running program's version record under
// the user's XDG folders, the per-user key in a key file when no Secret Service answers.

#include "secure_storage.h"

#include "qcoro_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora::secure_storage;
using velmora::test::runTask;

namespace {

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

TEST_F(SecureStorageTest, ANewKeyMakesTheOldFileUnreadableAndItIsDropped)
{
    SecureStorage first(LinuxStoragePlatform::forCurrentUser(false));
    runTask(first.write(u"host"_qs, u"db"_qs));
    ASSERT_TRUE(QFile::remove(dataFolder() + u"/secure_storage.key"_qs));

    SecureStorage second(LinuxStoragePlatform::forCurrentUser(false));
    EXPECT_THROW(runTask(second.read(u"host"_qs)), velmora::plugins::SecureStorageError);
    EXPECT_EQ(runTask(second.read(u"host"_qs)), std::nullopt);
}

TEST_F(SecureStorageTest, KeyFileWithoutAValidKeyIsReplaced)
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

// A key that exists but cannot be read is never replaced by a new one.
TEST_F(SecureStorageTest, UnreadableKeyFileFailsTheOperationAndIsKept)
{
    const QString keyPath = dataFolder() + u"/secure_storage.key"_qs;
    ASSERT_TRUE(QDir().mkpath(keyPath + u"/inside"_qs)); // a folder stands in its place
    SecureStorage storage(LinuxStoragePlatform::forCurrentUser(false));
    EXPECT_THROW(runTask(storage.write(u"host"_qs, u"db"_qs)), velmora::plugins::SecureStorageError);
    EXPECT_TRUE(QFileInfo(keyPath + u"/inside"_qs).isDir());
    EXPECT_FALSE(QFileInfo::exists(configFolder() + u"/secure_storage.dat"_qs));
}

// Settings written under the earlier company folder "Velmora" are read after the upgrade.
TEST_F(SecureStorageTest, AnUpgradeKeepsTheSettingsOfTheEarlierCompanyFolder)
{
    const QString oldConfig = tmp.path() + u"/config/Velmora/velmora-test"_qs;
    const QString oldData = tmp.path() + u"/data/Velmora/velmora-test"_qs;
    {
        SecureStorage before(std::make_unique<LinuxStoragePlatform>(
            oldConfig + u"/secure_storage.dat"_qs,
            std::make_unique<UserKeySource>(u"velmora-test"_qs, oldData + u"/secure_storage.key"_qs,
                                            false)));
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
