/*
 * Turns the version record of the running program into a folder path under a given base, and
 * checks the names that replace missing ones.
 */
#include "storage_location.h"

#include <gtest/gtest.h>

using namespace velmora::secure_storage;

namespace {

TEST(StorageLocation, NamesFoldersFromTheRunningExecutablesRecord)
{
    const VersionNames names = runningExecutableVersionNames();
    EXPECT_EQ(names.companyName, u"Test: Co. "_qs);
    EXPECT_EQ(names.productName, u"velmora-test"_qs);
    EXPECT_EQ(productFolder(u"/b"_qs, names.companyName, names.productName, runningExecutablePath()),
              u"/b/Test_ Co/velmora-test"_qs);
    // No company adds no folder level, and a blank product name gives way to the executable's file
    // name without its suffix.
    EXPECT_EQ(productFolder(u"/b"_qs, std::nullopt, u" "_qs, u"/opt/desk/velmora-host.bin"_qs), u"/b/velmora-host"_qs);
}

} // namespace
