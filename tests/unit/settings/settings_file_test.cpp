#include "aead_protector.h"
#include "settings_file.h"

#include <velmora/plugins/secure_storage_plugin.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora::secure_storage;
using velmora::plugins::SecureStorageError;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void putFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class SettingsFileTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    AeadProtector protector{AeadProtector::generateKey()};
    QString path = tmp.path() + u"/Co/Product/store.dat"_qs;
    SettingsFile file{path, protector};

    // The file's JSON text as the store wrote it.
    QString plainText() { return QString::fromUtf8(protector.unprotect(contentOf(path))); }
    void putPlainText(const QByteArray &utf8) { putFile(path, protector.protect(utf8)); }
};

TEST_F(SettingsFileTest, NoFileReadsAbsentAndFirstWriteCreatesPrivateFolders)
{
    EXPECT_EQ(file.read(u"host"_qs), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + u"/Co"_qs)); // reading creates nothing

    file.write(u"host"_qs, u"10.0.0.5"_qs);

    EXPECT_EQ(modeOf(tmp.path() + u"/Co"_qs), 0700u);
    EXPECT_EQ(modeOf(tmp.path() + u"/Co/Product"_qs), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(contentOf(path).contains("10.0.0.5")); // sealed, not readable as text
    EXPECT_EQ(plainText(), uR"({"host":"10.0.0.5"})"_qs);
    EXPECT_EQ(file.read(u"host"_qs), u"10.0.0.5"_qs);
    // Only the file itself is left in the folder: no temporary files.
    EXPECT_EQ(QDir(tmp.path() + u"/Co/Product"_qs).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"store.dat"_qs});
}

TEST_F(SettingsFileTest, KeepsMemberOrderAndDropsNonTextMembersOnWrite)
{
    putPlainText(R"({"port":"03306","n":5,"host":"db","nested":{"a":"b"}})");
    EXPECT_EQ(file.read(u"n"_qs), std::nullopt);
    EXPECT_EQ(file.read(u"port"_qs), u"03306"_qs);

    file.write(u"userName"_qs, u"admin"_qs);
    file.write(u"port"_qs, u"3306"_qs);
    EXPECT_EQ(plainText(), uR"({"port":"3306","host":"db","userName":"admin"})"_qs);
}

TEST_F(SettingsFileTest, ThaiTextRoundTrips)
{
    const QString name = QString::fromUtf8("โรงพยาบาลส่งเสริมสุขภาพตำบล \"บ้านใหม่\" 😀");
    file.write(u"hospname"_qs, name);
    EXPECT_EQ(SettingsFile(path, protector).read(u"hospname"_qs), name);
}

TEST_F(SettingsFileTest, RemovingAKey)
{
    // Nothing stored: removing makes no file.
    file.write(u"host"_qs, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(path));

    file.write(u"host"_qs, u"db"_qs);
    file.write(u"port"_qs, u"3306"_qs);
    const QByteArray before = contentOf(path);
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    const ino_t inode = st.st_ino;

    // A key that is not stored: the file is not rewritten (same sealed bytes, same inode).
    file.write(u"password"_qs, std::nullopt);
    EXPECT_EQ(contentOf(path), before);
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_ino, inode);

    file.write(u"host"_qs, std::nullopt);
    EXPECT_EQ(plainText(), uR"({"port":"3306"})"_qs);
}

// A file that cannot be opened is deleted at the first access, which fails; the store is then
// empty, so the desk asks for the settings again.
TEST_F(SettingsFileTest, DamagedFileIsDeletedAndTheAccessFails)
{
    AeadProtector otherUser{AeadProtector::generateKey()};
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"random bytes", QByteArray("not sealed at all")},
        {"empty file", QByteArray()},
        {"another user's key", otherUser.protect(R"({"host":"db"})")},
        {"one flipped bit", [&] {
             QByteArray b = protector.protect(R"({"host":"db"})");
             b[b.size() / 2] = char(b[b.size() / 2] ^ 1);
             return b;
         }()},
        {"not UTF-8", protector.protect("{\"host\":\"\xff\xfe\"}")},
        {"overlong UTF-8", protector.protect("{\"host\":\"\xc0\xaf\"}")},
        {"not JSON", protector.protect("host=db")},
        {"JSON array", protector.protect(R"(["host","db"])")},
    };
    for (const Case &c : cases) {
        for (const bool viaWrite : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (viaWrite ? " (write)" : " (read)"));
            putFile(path, c.bytes);
            if (viaWrite)
                EXPECT_THROW(file.write(u"port"_qs, u"3306"_qs), SecureStorageError);
            else
                EXPECT_THROW(file.read(u"host"_qs), SecureStorageError);
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_EQ(file.read(u"host"_qs), std::nullopt);
        }
    }
}

// A path that exists but cannot be read as a file (a folder stands there: permissions would
// not stop root, who runs the tests).
TEST_F(SettingsFileTest, UnreadableFileReadsEmptyButIsNeverOverwritten)
{
    ASSERT_TRUE(QDir().mkpath(path));
    putFile(path + u"/keep"_qs, "x");
    EXPECT_EQ(file.read(u"host"_qs), std::nullopt);
    EXPECT_THROW(file.write(u"host"_qs, u"db"_qs), SecureStorageError);
    EXPECT_TRUE(QFileInfo(path + u"/keep"_qs).isFile());
}

TEST_F(SettingsFileTest, WriteFailsClearlyWhenTheFolderCannotBeMade)
{
    putFile(tmp.path() + u"/Co"_qs, "a file where the company folder belongs");
    try {
        file.write(u"host"_qs, u"db"_qs);
        FAIL() << "write succeeded";
    } catch (const SecureStorageError &e) {
        EXPECT_NE(std::string(e.what()).find("/Co"), std::string::npos) << e.what();
    }
}

// The replacement is atomic: a writer that dies or runs out of space half-way leaves the old
// content readable. The child process is limited to a file size below the new content, so the
// kernel stops the write in the middle (by SIGXFSZ, or with EFBIG when that signal is ignored).
TEST_F(SettingsFileTest, InterruptedWriteLeavesTheOldContent)
{
    file.write(u"host"_qs, u"db.old"_qs);
    const qint64 oldSize = QFileInfo(path).size();
    const QString big(200000, u'x');

    for (const bool ignoreSignal : {false, true}) {
        SCOPED_TRACE(ignoreSignal ? "out of space" : "killed");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (ignoreSignal)
                ::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = rlim_t(oldSize + 4096);
            const rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            try {
                file.write(u"host"_qs, big);
            } catch (const SecureStorageError &) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (ignoreSignal) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        }
        EXPECT_EQ(file.read(u"host"_qs), u"db.old"_qs);
    }
    // Only the killed writer's temporary file is left; the one that failed removed its own.
    const QStringList left = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left.size(), 2) << left.join(u' ').toStdString();
    EXPECT_TRUE(left.contains(u"store.dat"_qs));
}

} // namespace
