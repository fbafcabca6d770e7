// The per-user key in a real Secret Service (gnome-keyring on a private session bus). Runs only
// under with-secret-service.sh, which starts both; elsewhere the tests skip. The service is
// locked, stopped, frozen and brought back here: the settings must survive each, byte for byte.

#include "earlier_format.h"
#include "secret_service_client.h"
#include "secret_session.h"
#include "secure_storage.h"

#include "qcoro_test.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmora::secure_storage;
using velmora::plugins::SecureStorageError;
using velmora::test::runTask;

namespace {

const QString service = u"velmora-test"_qs; // the product folder's name for this program
const QString entry = u"settings-key"_qs;

// The key as the service holds it (empty when it holds none).
QCoro::Task<QByteArray> keychainValue()
{
    SecretServiceClient client(std::chrono::seconds(10));
    QCoro::Task<SecretSearch> searched = client.search(SecretServiceKey::attributes(service));
    const SecretSearch found = co_await searched;
    if (found.unlocked.isEmpty())
        co_return QByteArray();
    QCoro::Task<QByteArray> secret = client.secretOf(found.unlocked.first());
    QByteArray key = co_await secret;
    co_return key;
}

QDBusMessage secrets(const QString &path, const QString &interface, const QString &method)
{
    return QDBusMessage::createMethodCall(u"org.freedesktop.secrets"_qs, path, interface, method);
}

// Deletes the service's entries for this program, as a user could in the keyring's manager.
void removeKeychainValue()
{
    QDBusMessage search = secrets(u"/org/freedesktop/secrets"_qs, u"org.freedesktop.Secret.Service"_qs,
                                  u"SearchItems"_qs);
    qDBusRegisterMetaType<QMap<QString, QString>>();
    search << QVariant::fromValue(
        QMap<QString, QString>{{u"xdg:schema"_qs, u"org.velmora.SettingsKey"_qs}, {u"service"_qs, service}});
    const QDBusMessage found = QDBusConnection::sessionBus().call(search);
    ASSERT_EQ(found.type(), QDBusMessage::ReplyMessage) << found.errorMessage().toStdString();
    for (const QDBusObjectPath &item : qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0))) {
        const QDBusMessage deleted = QDBusConnection::sessionBus().call(
            secrets(item.path(), u"org.freedesktop.Secret.Item"_qs, u"Delete"_qs));
        ASSERT_EQ(deleted.type(), QDBusMessage::ReplyMessage) << deleted.errorMessage().toStdString();
    }
}

// The process that owns the service's name now.
pid_t servicePid()
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(u"org.freedesktop.secrets"_qs);
    return pid.isValid() ? pid_t(pid.value()) : 0;
}

// A fresh daemon that takes over the name with the login keyring unlocked.
void startUnlockedService()
{
    QProcess daemon;
    daemon.start(u"gnome-keyring-daemon"_qs, {u"--unlock"_qs, u"--replace"_qs, u"--components=secrets"_qs});
    ASSERT_TRUE(daemon.waitForStarted());
    daemon.write(qgetenv("VELMORA_TEST_KEYRING_PASSWORD"));
    daemon.closeWriteChannel();
    ASSERT_TRUE(daemon.waitForFinished(20000));
    // The new daemon owns the name once it answers.
    for (int i = 0;
         i < 100 && !QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.secrets"_qs); ++i)
        QThread::msleep(50);
}

void lockDefaultKeyring()
{
    const QDBusMessage alias = QDBusConnection::sessionBus().call(
        secrets(u"/org/freedesktop/secrets"_qs, u"org.freedesktop.Secret.Service"_qs, u"ReadAlias"_qs)
        << u"default"_qs);
    ASSERT_EQ(alias.type(), QDBusMessage::ReplyMessage) << alias.errorMessage().toStdString();
    const QDBusObjectPath collection = alias.arguments().first().value<QDBusObjectPath>();
    const QDBusMessage locked = QDBusConnection::sessionBus().call(
        secrets(u"/org/freedesktop/secrets"_qs, u"org.freedesktop.Secret.Service"_qs, u"Lock"_qs)
        << QVariant::fromValue(QList<QDBusObjectPath>{collection}));
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The secret of `item` as the service holds it, read by the test itself over a plain session:
// what our client stored must arrive there as it was, whatever the session's encryption.
QByteArray plainSecretOf(const QDBusObjectPath &item)
{
    QDBusMessage open = secrets(u"/org/freedesktop/secrets"_qs, u"org.freedesktop.Secret.Service"_qs,
                                u"OpenSession"_qs);
    open << u"plain"_qs << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
    EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    QDBusMessage get = secrets(item.path(), u"org.freedesktop.Secret.Item"_qs, u"GetSecret"_qs);
    get << QVariant::fromValue(session);
    const QDBusMessage got = QDBusConnection::sessionBus().call(get);
    QDBusConnection::sessionBus().call(secrets(session.path(), u"org.freedesktop.Secret.Session"_qs, u"Close"_qs));
    EXPECT_EQ(got.type(), QDBusMessage::ReplyMessage) << got.errorMessage().toStdString();
    // (oayays): session, parameters, value, content type.
    const QDBusArgument secret = got.arguments().at(0).value<QDBusArgument>();
    QDBusObjectPath path;
    QByteArray parameters, value;
    QString type;
    secret.beginStructure();
    secret >> path >> parameters >> value >> type;
    secret.endStructure();
    return value;
}

// Whether the service still knows a session (a closed one is gone from the bus).
bool sessionIsOpen(const QDBusObjectPath &session)
{
    // A call from this connection is handled after everything the clients sent before it.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(
        secrets(session.path(), u"org.freedesktop.DBus.Properties"_qs, u"GetAll"_qs)
        << u"org.freedesktop.Secret.Session"_qs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

// HKDF-SHA256 of RFC 5869, test case 3 (no salt, no info): the first 16 bytes of its output.
TEST(SecretSession, TheAesKeyIsHkdfSha256WithoutSaltOrInfo)
{
    EXPECT_EQ(DhSecretSession::aesKeyOf(QByteArray(22, '\x0b')).toHex(),
              QByteArray("8da4e775a563c18f715f802a063c5a31"));
}

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("VELMORA_TEST_SECRET_SERVICE") != u"1"_qs)
            GTEST_SKIP() << "needs a Secret Service (run through with-secret-service.sh)";
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.path() + u"/config"_qs));
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + u"/data"_qs));
        startUnlockedService();
        removeKeychainValue();
    }
    void TearDown() override
    {
        if (frozen)
            ::kill(frozen, SIGCONT);
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

    static std::unique_ptr<SecureStorage> storage(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        LinuxStoragePlatform::Options options;
        options.keyTimeout = timeout;
        return std::make_unique<SecureStorage>(LinuxStoragePlatform::forCurrentUser(options));
    }

    // The seven settings, stored with the service's key; the file's bytes as they are then.
    QByteArray storeSettings()
    {
        runTask(storage()->writeMany({{u"hospcode"_qs, u"10001"_qs},
                                      {u"hospname"_qs, QString::fromUtf8("โรงพยาบาลทดสอบ")},
                                      {u"host"_qs, u"db"_qs},
                                      {u"port"_qs, u"3306"_qs},
                                      {u"userName"_qs, u"desk"_qs},
                                      {u"password"_qs, u"secret"_qs},
                                      {u"databaseName"_qs, u"hos"_qs}}));
        return contentOf(dataFile());
    }

    // Every operation fails as "the key store did not answer", and nothing is touched.
    void expectKeptWhileTheKeyIsOutOfReach(const QByteArray &before, std::chrono::milliseconds timeout)
    {
        auto store = storage(timeout);
        for (const bool viaWrite : {false, true}) {
            SCOPED_TRACE(viaWrite ? "write" : "read");
            try {
                if (viaWrite)
                    runTask(store->write(u"host"_qs, u"elsewhere"_qs));
                else
                    runTask(store->read(u"host"_qs));
                ADD_FAILURE() << "the operation succeeded without the key";
            } catch (const SecureStorageError &e) {
                EXPECT_EQ(e.kind(), SecureStorageError::Kind::KeyStoreUnavailable) << e.what();
                EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QString::fromUtf8("ที่เก็บกุญแจของระบบ")), -1) << e.what();
            }
            EXPECT_EQ(contentOf(dataFile()), before);
            EXPECT_FALSE(QFileInfo::exists(keyFile())); // no fall-back key was made
        }
    }

    void expectReadableAgain(const QByteArray &before)
    {
        auto store = storage();
        EXPECT_EQ(runTask(store->read(u"password"_qs)), u"secret"_qs);
        EXPECT_EQ(runTask(store->read(u"hospname"_qs)), QString::fromUtf8("โรงพยาบาลทดสอบ"));
        EXPECT_EQ(contentOf(dataFile()), before);
    }

    QTemporaryDir tmp;
    pid_t frozen = 0;
    QString dataFile() { return tmp.path() + u"/config/Test_ Co/velmora-test/secure_storage.dat"_qs; }
    QString keyFile() { return tmp.path() + u"/data/Test_ Co/velmora-test/secure_storage.key"_qs; }
};

TEST_F(SecretServiceTest, TheKeyLivesInTheServiceAndNoKeyFileIsMade)
{
    const QByteArray before = storeSettings();
    EXPECT_TRUE(before.startsWith("VLS2S")); // the file says where its key is
    EXPECT_FALSE(QFileInfo::exists(keyFile()));
    EXPECT_EQ(runTask(keychainValue()).size(), 32);
    expectReadableAgain(before);
}

// Settings sealed where the session had no Secret Service keep their key file once one runs.
TEST_F(SecretServiceTest, AKeyFileChosenAtTheFirstWriteKeepsServing)
{
    runTask(SecureStorage(LinuxStoragePlatform::forCurrentUser(false)).write(u"host"_qs, u"db"_qs));
    ASSERT_TRUE(QFileInfo::exists(keyFile()));
    SecureStorage withService(LinuxStoragePlatform::forCurrentUser());
    runTask(withService.write(u"port"_qs, u"3306"_qs));
    EXPECT_EQ(runTask(withService.read(u"host"_qs)), u"db"_qs);
    EXPECT_TRUE(contentOf(dataFile()).startsWith("VLS2F"));
    EXPECT_TRUE(runTask(keychainValue()).isEmpty());
}

// The key crosses the bus encrypted: the service takes what our client encrypted and gives back
// what it stored, and every session goes when its client does, also after a failure.
TEST_F(SecretServiceTest, TheKeyTravelsInAnEncryptedSessionThatIsAlwaysClosed)
{
    QDBusObjectPath item;
    // Several key pairs: shared secrets of every shape, a short one included now and then.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const QByteArray key = QByteArray::fromHex(QByteArray::number(round, 16).rightJustified(2, '0').repeated(32));
        QDBusObjectPath session;
        {
            SecretServiceClient client(std::chrono::seconds(10));
            const QString collection = runTask(client.openDefaultCollection());
            runTask(client.store(collection, SecretServiceKey::attributes(service), u"test key"_qs, key));
            EXPECT_EQ(client.algorithm(), QString::fromLatin1(DhSecretSession::algorithm));
            session = client.sessionPath();
            const SecretSearch found = runTask(client.search(SecretServiceKey::attributes(service)));
            ASSERT_EQ(found.unlocked.size(), 1);
            item = found.unlocked.first();
            EXPECT_EQ(runTask(client.secretOf(item)), key);
            EXPECT_TRUE(sessionIsOpen(session));
        }
        EXPECT_FALSE(sessionIsOpen(session));
        EXPECT_EQ(plainSecretOf(item), key);
    }
    // A read that fails (the keyring is locked meanwhile) closes its session too.
    QDBusObjectPath session;
    {
        SecretServiceClient client(std::chrono::seconds(10));
        runTask(client.store(runTask(client.openDefaultCollection()), SecretServiceKey::attributes(service),
                             u"test key"_qs, QByteArray(32, 'k')));
        session = client.sessionPath();
        lockDefaultKeyring();
        EXPECT_THROW(runTask(client.secretOf(item)), std::runtime_error);
        EXPECT_THROW(runTask(client.secretOf(QDBusObjectPath(u"/org/freedesktop/secrets/collection/none/1"_qs))),
                     std::runtime_error);
    }
    EXPECT_FALSE(sessionIsOpen(session));
}

TEST_F(SecretServiceTest, LockedKeyringKeepsTheSettings)
{
    const QByteArray before = storeSettings();
    lockDefaultKeyring();
    expectKeptWhileTheKeyIsOutOfReach(before, std::chrono::seconds(10));
    startUnlockedService();
    expectReadableAgain(before);
}

// Stopped after the key was stored: the bus may start a new daemon on demand, which comes up
// with the keyring locked; either way the key is out of reach, not gone.
TEST_F(SecretServiceTest, StoppedServiceKeepsTheSettings)
{
    const QByteArray before = storeSettings();
    const pid_t pid = servicePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    for (int i = 0; i < 100 && servicePid() == pid; ++i)
        QThread::msleep(50);
    expectKeptWhileTheKeyIsOutOfReach(before, std::chrono::seconds(10));
    startUnlockedService();
    expectReadableAgain(before);
}

TEST_F(SecretServiceTest, ServiceAnsweringTooSlowlyKeepsTheSettings)
{
    const QByteArray before = storeSettings();
    frozen = servicePid();
    ASSERT_GT(frozen, 0);
    ASSERT_EQ(::kill(frozen, SIGSTOP), 0);
    QElapsedTimer clock;
    clock.start();
    expectKeptWhileTheKeyIsOutOfReach(before, std::chrono::milliseconds(500));
    EXPECT_LT(clock.elapsed(), 8000); // each operation gave up at its limit
    ::kill(frozen, SIGCONT);
    frozen = 0;
    expectReadableAgain(before);
}

// A copy of the config folder on another machine finds no key of that id there: the file was
// made for another user, so it goes, and the operator is told.
TEST_F(SecretServiceTest, AFileFromAnotherMachineIsRemovedAndReported)
{
    storeSettings();
    removeKeychainValue(); // this "machine" never had that key
    auto store = storage();
    try {
        runTask(store->read(u"host"_qs));
        ADD_FAILURE() << "read a file whose key is not here";
    } catch (const SecureStorageError &e) {
        EXPECT_EQ(e.kind(), SecureStorageError::Kind::Removed) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(dataFile()));
    // The next save starts over with a key of this machine.
    runTask(store->write(u"host"_qs, u"db"_qs));
    EXPECT_EQ(runTask(storage()->read(u"host"_qs)), u"db"_qs);
}

// A desk upgraded from a release before the current format: its file names no key, and the key
// is in the entry that release's keychain library made (base64 text). The settings stay, and
// are sealed again in the current format naming that entry.
TEST_F(SecretServiceTest, SettingsOfAnEarlierReleaseStayReadable)
{
    const QByteArray key = QByteArray(32, '\x5a');
    {
        SecretServiceClient client(std::chrono::seconds(10));
        const QString collection = runTask(client.openDefaultCollection());
        runTask(client.store(collection, SecretServiceKey::earlierAttributes(service), u"earlier"_qs, key.toBase64()));
    }
    QDir().mkpath(QFileInfo(dataFile()).path());
    QFile file(dataFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string sealed = velmora::store::test::sealEarlier(key.toStdString(), R"({"host":"db","port":"3306"})");
    file.write(sealed.data(), qsizetype(sealed.size()));
    file.close();

    EXPECT_EQ(runTask(storage()->read(u"host"_qs)), u"db"_qs);
    runTask(storage()->write(u"userName"_qs, u"desk"_qs));
    EXPECT_TRUE(contentOf(dataFile()).startsWith("VLS2Q"));
    EXPECT_EQ(runTask(storage()->read(u"port"_qs)), u"3306"_qs);
    EXPECT_FALSE(QFileInfo::exists(keyFile()));
}

// The store can be shut down (the engine going away) while it waits for the service; the
// waiting operation then fails instead of touching the store that is gone.
TEST_F(SecretServiceTest, ShuttingDownWhileTheKeyIsFetchedFailsTheWaitingOperation)
{
    auto store = storage();
    QCoro::Task<> pending = store->write(u"host"_qs, u"db"_qs);
    store.reset();
    EXPECT_THROW(runTask(std::move(pending)), SecureStorageError);
}

} // namespace
