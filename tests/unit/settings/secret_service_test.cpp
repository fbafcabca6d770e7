// The per-user key in a real Secret Service (gnome-keyring on a private session bus). Runs only
// under with-secret-service.sh, which starts both; elsewhere the tests skip.

#include "secure_storage.h"

#include "qcoro_test.h"

#include <qt6keychain/keychain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace velmora::secure_storage;
using velmora::test::runTask;

namespace {

const QString service = u"velmora-test"_qs; // the product folder's name for this program
const QString entry = u"settings-key"_qs;

QCoro::Task<QByteArray> keychainValue()
{
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(entry);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error() == QKeychain::NoError ? job.binaryData() : QByteArray();
}

QCoro::Task<> removeKeychainValue()
{
    QKeychain::DeletePasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(entry);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VELMORA_TEST_SECRET_SERVICE") != u"1"_qs)
            GTEST_SKIP() << "needs a Secret Service (run through with-secret-service.sh)";
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + u"/config"_qs));
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + u"/data"_qs));
        runTask(removeKeychainValue());
    }
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

    QTemporaryDir tmp;
    QString keyFile() { return tmp.path() + u"/data/Test_ Co/velmora-test/secure_storage.key"_qs; }
};

TEST_F(SecretServiceTest, TheKeyLivesInTheServiceAndNoKeyFileIsMade)
{
    {
        SecureStorage storage(LinuxStoragePlatform::forCurrentUser());
        runTask(storage.write(u"host"_qs, u"db"_qs));
    }
    EXPECT_FALSE(QFileInfo::exists(keyFile()));
    EXPECT_EQ(runTask(keychainValue()).size(), 32);

    SecureStorage again(LinuxStoragePlatform::forCurrentUser());
    EXPECT_EQ(runTask(again.read(u"host"_qs)), u"db"_qs);
}

// Settings sealed while no service answered stay readable once one does.
TEST_F(SecretServiceTest, AKeyFileFromARunWithoutTheServiceKeepsServing)
{
    {
        SecureStorage withoutService(LinuxStoragePlatform::forCurrentUser(false));
        runTask(withoutService.write(u"host"_qs, u"db"_qs));
    }
    ASSERT_TRUE(QFileInfo::exists(keyFile()));
    SecureStorage withService(LinuxStoragePlatform::forCurrentUser());
    EXPECT_EQ(runTask(withService.read(u"host"_qs)), u"db"_qs);
    EXPECT_TRUE(runTask(keychainValue()).isEmpty());
}

} // namespace

namespace {

// The store can be shut down (the engine going away) while it waits for the service; the
// waiting operation then fails instead of touching the store that is gone.
TEST_F(SecretServiceTest, ShuttingDownWhileTheKeyIsFetchedFailsTheWaitingRead)
{
    auto storage = std::make_unique<SecureStorage>(LinuxStoragePlatform::forCurrentUser());
    QCoro::Task<std::optional<QString>> pending = storage->read(u"host"_qs);
    storage.reset();
    EXPECT_THROW(runTask(std::move(pending)), velmora::plugins::SecureStorageError);
}

} // namespace
