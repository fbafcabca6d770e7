// Moving the settings file and its key out of an earlier company folder.

#include "legacy_folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora::secure_storage;

namespace {

class LegacyFoldersTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path(const QString &relative) { return tmp.path() + u'/' + relative; }

    // Returns void because the ASSERT macros need it; a failed one leaves only this helper, and
    // the test goes on. Permissions are set explicitly so that the starting mode does not depend
    // on the umask.
    void write(const QString &relative, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).path()));
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    QByteArray read(const QString &relative)
    {
        QFile f(path(relative));
        // The marker keeps a missing file distinct from an empty one in comparisons.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    mode_t mode(const QString &relative)
    {
        struct stat st {};
        // The mask drops the file type bits and keeps the permission bits; a path that does not
        // exist gives 0, which matches no expected mode.
        return ::stat(QFile::encodeName(path(relative)).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // The settings file comes first and its key second. The tests expect a missing settings file
    // to stop the whole move, but a missing key to be passed over.
    std::vector<FileMove> storeMoves()
    {
        return {{path(u"config/Velmora/velmora/store.dat"_qs), path(u"config/org.x/velmora/store.dat"_qs)},
                {path(u"data/Velmora/velmora/store.key"_qs), path(u"data/org.x/velmora/store.key"_qs)}};
    }
};

TEST_F(LegacyFoldersTest, MovesFileAndKeyAndRemovesTheEmptiedFolders)
{
    write(u"config/Velmora/velmora/store.dat"_qs, "sealed");
    write(u"data/Velmora/velmora/store.key"_qs, "key");
    // Another product of the same company keeps its folder.
    write(u"data/Velmora/other/file"_qs, "x");

    EXPECT_TRUE(moveLegacyFiles(storeMoves()));

    EXPECT_EQ(read(u"config/org.x/velmora/store.dat"_qs), "sealed");
    EXPECT_EQ(read(u"data/org.x/velmora/store.key"_qs), "key");
    EXPECT_EQ(mode(u"config/org.x/velmora/store.dat"_qs), 0600u);
    EXPECT_EQ(mode(u"data/org.x/velmora/store.key"_qs), 0600u);
    EXPECT_EQ(mode(u"config/org.x/velmora"_qs), 0700u);
    EXPECT_EQ(mode(u"data/org.x"_qs), 0700u);
    // This company folder held nothing else, so it goes completely. On the data side only the
    // product's folder goes, as the other product's file keeps its parent alive.
    EXPECT_FALSE(QFileInfo::exists(path(u"config/Velmora"_qs)));
    EXPECT_FALSE(QFileInfo::exists(path(u"data/Velmora/velmora"_qs)));
    EXPECT_EQ(read(u"data/Velmora/other/file"_qs), "x");
}

TEST_F(LegacyFoldersTest, MovesTheFileAloneWhenTheKeyIsInTheSecretService)
{
    write(u"config/Velmora/velmora/store.dat"_qs, "sealed");
    EXPECT_TRUE(moveLegacyFiles(storeMoves()));
    EXPECT_EQ(read(u"config/org.x/velmora/store.dat"_qs), "sealed");
    // With no key to move, not even its target folder may be made.
    EXPECT_FALSE(QFileInfo::exists(path(u"data/org.x"_qs)));
}

TEST_F(LegacyFoldersTest, LeavesEverythingWhenThereIsNothingToMoveOrACurrentFileExists)
{
    // No earlier file: nothing is made.
    write(u"data/Velmora/velmora/store.key"_qs, "old key");
    EXPECT_FALSE(moveLegacyFiles(storeMoves()));
    EXPECT_FALSE(QFileInfo::exists(path(u"data/org.x"_qs)));

    // A current key (and so a current store) wins over the earlier file and key.
    write(u"config/Velmora/velmora/store.dat"_qs, "old");
    write(u"data/org.x/velmora/store.key"_qs, "new key");
    // The target of the settings file is free here; the key already in place is enough to block
    // both moves.
    EXPECT_FALSE(moveLegacyFiles(storeMoves()));
    EXPECT_EQ(read(u"config/Velmora/velmora/store.dat"_qs), "old");
    EXPECT_EQ(read(u"data/Velmora/velmora/store.key"_qs), "old key");
    EXPECT_EQ(read(u"data/org.x/velmora/store.key"_qs), "new key");
    EXPECT_FALSE(QFileInfo::exists(path(u"config/org.x"_qs)));
}

TEST_F(LegacyFoldersTest, AFailedMoveUndoesTheOthers)
{
    write(u"config/Velmora/velmora/store.dat"_qs, "sealed");
    write(u"data/Velmora/velmora/store.key"_qs, "key");
    // A file where the key's company folder should be: that folder cannot be made.
    write(u"data/org.x"_qs, "in the way");

    // The settings file could move on its own, but no folder can be made beneath a regular file,
    // so the key's move fails. The settings file must then be back at its old path, or it would be
    // separated from the key that opens it.
    EXPECT_FALSE(moveLegacyFiles(storeMoves()));

    EXPECT_EQ(read(u"config/Velmora/velmora/store.dat"_qs), "sealed");
    EXPECT_EQ(read(u"data/Velmora/velmora/store.key"_qs), "key");
    EXPECT_FALSE(QFileInfo::exists(path(u"config/org.x/velmora/store.dat"_qs)));
}

} // namespace
