// Replays every file of the fuzz corpus through its target; a crash, a foreign exception
// or a failed check fails the test.

#include "fuzz_targets.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(FuzzCorpus, EveryTargetReplaysItsCorpus)
{
    const QDir root(QStringLiteral(VELMORA_FUZZ_CORPUS));
    for (const auto &target : velmora::fuzz::targets) {
        SCOPED_TRACE(target.name);
        const QDir dir(root.filePath(QString::fromLatin1(target.name)));
        const auto files = dir.entryInfoList(QDir::Files);
        EXPECT_FALSE(files.isEmpty()) << "no corpus for " << target.name;
        for (const QFileInfo &file : files) {
            QFile f(file.filePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            SCOPED_TRACE(file.fileName().toStdString());
            EXPECT_NO_THROW(
                target.run(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
        }
    }
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
