/*
 * Runs the GUI tests inside one QApplication, with the button keys installed first.
 */
#include "widgets/button_keys.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    velmora::installButtonKeys(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
