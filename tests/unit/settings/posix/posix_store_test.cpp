// What only the Linux form does: private modes, the temporary files beside the store's file,
// and the sealed format that names its key.

#include "core_platform.h"
#include "earlier_format.h"

#include "settings_core.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora::store;

namespace {

mode_t modeOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class PosixStore : public ::testing::Test {
protected:
    CorePlatform platform;
    SettingsFile settings{platform.file(), platform.protector()};
    std::string folder() const { return platform.root() + "/Co/Product"; }
};

TEST_F(PosixStore, FoldersAndFileArePrivate)
{
    settings.write({{u"host", u"db"}});
    EXPECT_EQ(modeOf(platform.root() + "/Co"), 0700u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(platform.path()), 0600u);
}

// A writer killed half-way leaves its temporary file; the next operation removes it, but not
// one that a live writer still holds.
TEST_F(PosixStore, StaleTemporaryFilesGoAtTheNextOperation)
{
    settings.write({{u"host", u"db"}});
    const std::string stale = folder() + "/.store.dat.Ab12Cd";
    const std::string busy = folder() + "/.store.dat.Ef34Gh";
    const std::string other = folder() + "/.other.dat.Ab12Cd";
    for (const std::string &p : {stale, busy, other})
        ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600));
    const int held = ::open(busy.c_str(), O_RDONLY);
    const pid_t child = ::fork(); // the lock must belong to another process, as a writer's does
    if (child == 0) {
        ::flock(held, LOCK_EX);
        ::pause();
        ::_exit(0);
    }
    ::usleep(100000);

    EXPECT_EQ(settings.read(u"host"), std::u16string(u"db"));
    EXPECT_NE(::access(stale.c_str(), F_OK), 0);
    EXPECT_EQ(::access(busy.c_str(), F_OK), 0);
    EXPECT_EQ(::access(other.c_str(), F_OK), 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(held);
}

// The replacement is atomic: a writer that dies or runs out of space half-way leaves the old
// content readable. The child process is limited to a file size below the new content, so the
// kernel stops the write in the middle (by SIGXFSZ, or with EFBIG when that signal is ignored).
TEST_F(PosixStore, InterruptedWriteLeavesTheOldContentAndNoTemporaryFile)
{
    settings.write({{u"host", u"db.old"}});
    struct stat st {};
    ::stat(platform.path().c_str(), &st);
    const std::u16string big(200000, u'x');

    for (const bool ignoreSignal : {false, true}) {
        SCOPED_TRACE(ignoreSignal ? "out of space" : "killed");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (ignoreSignal)
                ::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = rlim_t(st.st_size + 4096);
            const rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
            try {
                settings.write({{u"host", big}});
            } catch (const StoreError &) {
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
        EXPECT_EQ(settings.read(u"host"), std::u16string(u"db.old"));
        EXPECT_EQ(platform.filesInFolder(), 1u); // the killed writer's file went at the read
    }
}

// The file names its key source and key; only a key that is there and fails condemns the file.
TEST(SealedProtector, TellsAMissingKeyFromAWrongOne)
{
    const Bytes key = SealedProtector::generateKey();
    SealedProtector sealer({{KeySource::SecretService, key}}, KeySource::SecretService);
    const Bytes sealed = sealer.protect("{}");
    ASSERT_EQ(sealed.substr(0, 5), "VLS2S");
    EXPECT_EQ(sealed.substr(5, SealedProtector::keyIdSize), SealedProtector::keyId(key));

    // Not asked yet: the caller must fetch the key named in the file.
    try {
        SealedProtector({{KeySource::KeyFile, key}}, KeySource::KeyFile).unprotect(sealed);
        ADD_FAILURE() << "opened without the service's key";
    } catch (const KeyNeeded &need) {
        EXPECT_EQ(need.source, KeySource::SecretService);
    }
    // The source holds no key, or another one: made for another user.
    EXPECT_THROW(SealedProtector({{KeySource::SecretService, std::nullopt}}, std::nullopt).unprotect(sealed),
                 DataDamaged);
    EXPECT_THROW(
        SealedProtector({{KeySource::SecretService, SealedProtector::generateKey()}}, std::nullopt).unprotect(sealed),
        DataDamaged);
    // Sealing again keeps the file's source, whatever a new file would get.
    SealedProtector reopen({{KeySource::SecretService, key}, {KeySource::KeyFile, SealedProtector::generateKey()}},
                           KeySource::KeyFile);
    EXPECT_EQ(reopen.unprotect(sealed), "{}");
    EXPECT_EQ(reopen.protect("{}").substr(0, 5), "VLS2S");
    // A new file with no source chosen yet asks for one.
    try {
        SealedProtector({}, std::nullopt).protect("{}");
        ADD_FAILURE() << "sealed without a key";
    } catch (const KeyNeeded &need) {
        EXPECT_EQ(need.source, std::nullopt);
    }
}

// A file of an earlier release names no key: the key file is tried first, then the earlier
// Secret Service entry; the file is sealed again in the current format with the one that opened
// it. Only when both answered and neither opens it is the file damaged.
TEST(SealedProtector, OpensFilesOfEarlierReleases)
{
    const Bytes key = SealedProtector::generateKey();
    const Bytes other = SealedProtector::generateKey();
    const Bytes earlier = test::sealEarlier(key, R"({"host":"db"})");
    struct Case {
        const char *what;
        KnownKeys keys;
        std::optional<KeySource> opensWith; // nothing: damaged
    };
    const Case cases[] = {
        {"key file", {{KeySource::KeyFile, key}}, KeySource::KeyFile},
        {"earlier entry",
         {{KeySource::KeyFile, std::nullopt}, {KeySource::EarlierSecretService, key}},
         KeySource::EarlierSecretService},
        {"key file of another key",
         {{KeySource::KeyFile, other}, {KeySource::EarlierSecretService, key}},
         KeySource::EarlierSecretService},
        {"no key of it", {{KeySource::KeyFile, other}, {KeySource::EarlierSecretService, std::nullopt}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SealedProtector protector(c.keys, KeySource::SecretService);
        if (!c.opensWith) {
            EXPECT_THROW(protector.unprotect(earlier), DataDamaged);
            continue;
        }
        EXPECT_EQ(protector.unprotect(earlier), R"({"host":"db"})");
        const Bytes again = protector.protect("{}");
        EXPECT_EQ(again.substr(0, 5), "VLS2" + Bytes(1, char(*c.opensWith)));
        EXPECT_EQ(SealedProtector({{*c.opensWith, key}}, std::nullopt).unprotect(again), "{}");
    }
    // Nothing asked yet: the key file first, and the Secret Service only when that fails.
    try {
        SealedProtector({}, std::nullopt).unprotect(earlier);
        ADD_FAILURE() << "opened without keys";
    } catch (const KeyNeeded &need) {
        EXPECT_EQ(need.source, KeySource::KeyFile);
    }
    try {
        SealedProtector({{KeySource::KeyFile, std::nullopt}}, std::nullopt).unprotect(earlier);
        ADD_FAILURE() << "opened without keys";
    } catch (const KeyNeeded &need) {
        EXPECT_EQ(need.source, KeySource::EarlierSecretService);
    }
}

} // namespace
