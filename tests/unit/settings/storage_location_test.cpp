#include "storage_location.h"

#include <gtest/gtest.h>

using namespace velmora::secure_storage;

namespace {

TEST(StorageLocation, CleansFolderNames)
{
    struct Case {
        QString name;
        std::optional<QString> cleaned;
    };
    const Case cases[] = {
        {u"Velmora"_qs, u"Velmora"_qs},
        {u"a<b>c:d\"e/f\\g|h?i*j"_qs, u"a_b_c_d_e_f_g_h_i_j"_qs},
        {u"Company Ltd. . \t"_qs, u"Company Ltd. "_qs}, // spaces first, then dots
        {u"name.. "_qs, u"name"_qs},
        {u"  "_qs, std::nullopt},
        {u"..."_qs, std::nullopt},
        {QString(), std::nullopt},
        {QString(300, u'x'), QString(255, u'x')},
        {QString::fromUtf8("โรงพยาบาล"), QString::fromUtf8("โรงพยาบาล")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cleanFolderName(c.name), c.cleaned) << c.name.toStdString();
}

TEST(StorageLocation, FallsBackForMissingNames)
{
    const QString exe = u"/opt/desk/velmora-host.bin"_qs;
    EXPECT_EQ(productFolder(u"/b"_qs, u"Co"_qs, u"Prod"_qs, exe), u"/b/Co/Prod"_qs);
    EXPECT_EQ(productFolder(u"/b"_qs, std::nullopt, u"Prod"_qs, exe), u"/b/Prod"_qs);
    EXPECT_EQ(productFolder(u"/b"_qs, u"..."_qs, u"Prod"_qs, exe), u"/b/Prod"_qs);
    EXPECT_EQ(productFolder(u"/b"_qs, u"Co"_qs, u" "_qs, exe), u"/b/Co/velmora-host"_qs);
    EXPECT_EQ(productFolder(u"/b"_qs, std::nullopt, std::nullopt, exe), u"/b/velmora-host"_qs);
}

TEST(StorageLocation, ReadsTheRunningExecutablesRecord)
{
    const VersionNames names = runningExecutableVersionNames();
    EXPECT_EQ(names.companyName, u"Test: Co. "_qs);
    EXPECT_EQ(names.productName, u"velmora-test"_qs);
}

} // namespace
