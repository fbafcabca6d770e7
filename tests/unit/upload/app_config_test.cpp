/*
 * Loads upload settings from a list of files and checks which file wins for each key. Files are
 * given from the weakest to the strongest, so a later file overrides an earlier one, but only with
 * a value that is not empty. The second test takes the list from the XDG variables instead of
 * naming the files itself.
 */
#include "desk/upload_config.h"
#include <velmora/support/config_locations.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using velmora::AppConfig;

namespace {
void writeFile(const QString &path, const QByteArray &text)
{
    // The destructor closes and flushes the file, so a load after this call sees the whole text.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}
} // namespace

TEST(AppConfig, UserFileOverridesSystemFileKeyByKey)
{
    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("system.conf"));
    const QString user = dir.filePath(QStringLiteral("user.conf"));
    writeFile(system, "uploadServiceBase=https://upload.example.org\nuploadApiKey=SystemKey123\n");
    // Keys under [General] and keys without a section header, as in the system file, count as the
    // same keys.
    writeFile(user, "[General]\nuploadApiKey=UserKey456\nuploadServiceBase=\n");

    const AppConfig config = AppConfig::load({system, user});
    EXPECT_EQ(config.uploadApiKey(), QStringLiteral("UserKey456"));
    // An empty value in the user file does not hide the system-wide one.
    EXPECT_EQ(config.uploadServiceBase(), QStringLiteral("https://upload.example.org"));

    // A file that does not exist is no error; its keys are simply unset.
    const AppConfig onlyMissing = AppConfig::load({dir.filePath(QStringLiteral("none.conf"))});
    EXPECT_FALSE(onlyMissing.uploadApiKey());
    EXPECT_FALSE(onlyMissing.uploadServiceBase());
}

TEST(AppConfig, StandardFilesAreTheXdgUserFileOverTheSystemOne)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", "/etc/xdg");
    const QStringList files = velmora::config::settingsFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0], QStringLiteral("/etc/xdg/velmora/velmora.conf"));
    EXPECT_EQ(files[1], home.filePath(QStringLiteral("velmora/velmora.conf")));
    EXPECT_EQ(velmora::config::userSettingsFile(), files[1]);

    // writeFile does not create folders, so the parent must exist first.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("velmora")));
    writeFile(files[1], "uploadApiKey=FromUserFile\n");
    EXPECT_EQ(AppConfig::load().uploadApiKey(), QStringLiteral("FromUserFile"));
}
