#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>

// The outbox tests start this program again as a desk that is killed mid-upload, and as
// desks that resend the same outbox side by side.
int runUploadingChild(int argc, char **argv);
int runResendingChild(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--uploading-child") == 0)
        return runUploadingChild(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--resending-child") == 0)
        return runResendingChild(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
