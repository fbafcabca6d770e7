// Where a desk keeps each user's files, and the move from the places of releases before
// 1.0.0+1 ("velmora" directly in each base folder): real files in a private home, moved by the
// application's own start (AppContext). The program carries velmora's own version record, so
// its folders are those of velmora.

#include "app_context.h"
#include "config/camera_choice.h"
#include "desk/upload_outbox.h"

#include "qcoro_test.h"

#include <velmora/support/user_folders.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Every folder and file below `root`, relative to it.
QStringList treeOf(const QString &root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

class UserFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home.filePath(QStringLiteral("etc-xdg"))));
    }

    static UploadRequest request(const QString &id)
    {
        return {id,
                "b-" + id.toLatin1(),
                {{QStringLiteral("hn"), QStringLiteral("000100001")}},
                id + QStringLiteral(".jpg"),
                QByteArray(200000, 'p') + id.toLatin1()};
    }

    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    const QString data = home.filePath(QStringLiteral("data"));
    const QString cache = home.filePath(QStringLiteral("cache"));
};

TEST_F(UserFolders, AllUnderTheVersionRecordsNames)
{
    EXPECT_EQ(folders::configFolder(), config + QStringLiteral("/org.velmora/velmora"));
    EXPECT_EQ(folders::cameraChoiceFile(), config + QStringLiteral("/org.velmora/velmora/last-camera.conf"));
    EXPECT_EQ(folders::outboxFolder(), data + QStringLiteral("/org.velmora/velmora/outbox"));
    EXPECT_EQ(UploadOutbox::defaultFolder(), folders::outboxFolder());
    EXPECT_EQ(folders::picturesFolder(), cache + QStringLiteral("/org.velmora/velmora/pictures"));
    EXPECT_EQ(CameraChoiceStore().file(), folders::cameraChoiceFile());
}

// A start makes no folder: each appears (owner-only) when something is first written into it.
TEST_F(UserFolders, AStartMakesNothingAndAWriteMakesItsFolderPrivate)
{
    {
        AppContext context(nullptr);
        context.registerFacilities(AppContext::facilityRegistrations());
        ASSERT_TRUE(context.directories.has_value());
        EXPECT_EQ(context.directories->data, folders::dataFolder());
    }
    EXPECT_EQ(treeOf(home.path()), QStringList());

    ::umask(022);
    CameraChoiceStore().save({QStringLiteral("Test pattern"), ResolutionLevel::high});
    EXPECT_EQ(treeOf(home.path()), (QStringList{QStringLiteral("config"), QStringLiteral("config/org.velmora"),
                                                QStringLiteral("config/org.velmora/velmora"),
                                                QStringLiteral("config/org.velmora/velmora/last-camera.conf")}));
    EXPECT_EQ(modeOf(config + QStringLiteral("/org.velmora")), 0700);
    EXPECT_EQ(modeOf(folders::configFolder()), 0700);
    EXPECT_EQ(modeOf(folders::cameraChoiceFile()), 0600);
    ASSERT_TRUE(CameraChoiceStore().load().has_value());

    UploadOutbox outbox(folders::outboxFolder());
    test::runTask(outbox.put(request(QStringLiteral("one"))));
    for (const QString &folder :
         {data + QStringLiteral("/org.velmora"), folders::dataFolder(), folders::outboxFolder()})
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
}

// Everything of the earlier places arrives, the waiting uploads included; an upload that a
// desk of the earlier release is sending right now stays with it and follows at a later start.
TEST_F(UserFolders, TheEarlierPlacesMoveWithNothingLost)
{
    const QString oldOutbox = data + QStringLiteral("/velmora/outbox");
    QStringList waiting;
    QString held;
    {
        UploadOutbox earlier(oldOutbox);
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            waiting << test::runTask(earlier.put(request(id)));
    }
    write(oldOutbox + QStringLiteral("/damaged.upload.damaged"), "not a request");
    QMap<QString, QByteArray> bytes;
    for (const QString &entry : waiting)
        bytes[entry] = contentOf(oldOutbox + u'/' + entry + QStringLiteral(".upload"));
    write(config + QStringLiteral("/velmora/last-camera.conf"),
          "[camera]\nname=Test pattern\nresolution=ResolutionLevel.high\n");
    write(config + QStringLiteral("/velmora/velmora.conf"),
          "uploadServiceBase=http://127.0.0.1:9\n"); // the administrator's
    write(cache + QStringLiteral("/velmora/pictures/CAP_20260101_101010_000.jpg"), "jpeg");

    // Another desk of the earlier release is sending the last one.
    UploadOutbox otherDesk(oldOutbox);
    held = waiting.takeLast();
    ASSERT_TRUE(test::runTask(otherDesk.claim(held)));

    {
        AppContext context(nullptr);
        EXPECT_EQ(context.outbox->size(), waiting.size());
    }
    const QString outbox = folders::outboxFolder();
    for (const QString &entry : waiting)
        EXPECT_EQ(contentOf(outbox + u'/' + entry + QStringLiteral(".upload")), bytes[entry]) << entry.toStdString();
    EXPECT_EQ(contentOf(outbox + QStringLiteral("/damaged.upload.damaged")), QByteArray("not a request"));
    EXPECT_TRUE(QFileInfo::exists(oldOutbox + u'/' + held + QStringLiteral(".upload")));
    EXPECT_EQ(contentOf(folders::cameraChoiceFile()).left(8), QByteArray("[camera]"));
    EXPECT_EQ(modeOf(folders::cameraChoiceFile()), 0600);
    EXPECT_EQ(contentOf(folders::picturesFolder() + QStringLiteral("/CAP_20260101_101010_000.jpg")),
              QByteArray("jpeg"));
    for (const QString &folder :
         {config + QStringLiteral("/org.velmora"), folders::configFolder(), data + QStringLiteral("/org.velmora"),
          folders::dataFolder(), outbox, cache + QStringLiteral("/org.velmora"), folders::cacheFolder(),
          folders::picturesFolder()})
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
    // What is left of the earlier places: the administrator's file and the upload still being sent.
    EXPECT_EQ(treeOf(config + QStringLiteral("/velmora")), QStringList{QStringLiteral("velmora.conf")});
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/velmora")));

    // Once that desk is done with it (it could not deliver it either), the next start takes it.
    otherDesk.release(held);
    {
        AppContext context(nullptr);
        EXPECT_EQ(context.outbox->size(), waiting.size() + 1);
    }
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/velmora")));
    EXPECT_TRUE(QFileInfo::exists(outbox + u'/' + held + QStringLiteral(".upload")));
}

// A current file is never replaced by an earlier one.
TEST_F(UserFolders, ACurrentCameraChoiceStays)
{
    write(config + QStringLiteral("/velmora/last-camera.conf"), "old");
    write(folders::cameraChoiceFile(), "new");
    folders::moveEarlierFiles();
    folders::removeEmptyEarlierFolders();
    EXPECT_EQ(contentOf(folders::cameraChoiceFile()), QByteArray("new"));
    EXPECT_FALSE(QFileInfo::exists(config + QStringLiteral("/velmora")));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
