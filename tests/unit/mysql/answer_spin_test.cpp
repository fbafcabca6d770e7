// When a connection looks for an answer before sleeping in the event loop.

#include "mysql/mysql_client/answer_spin.h"

#include <gtest/gtest.h>

#include <thread>

using velmora::AnswerSpin;

TEST(AnswerSpin, LooksWhileAnswersComeAndRestsAfterMissesInARow)
{
    AnswerSpin spin;
    // Misses that an answer interrupts never start a rest.
    for (const bool answered : {true, false, false, true, false, false, true, true}) {
        ASSERT_TRUE(spin.shouldLook());
        spin.record(answered);
    }
    // Misses in a row do: the next chances pass without a look, then it tries again.
    for (int i = 0; i < AnswerSpin::missesBeforeRest; ++i) {
        ASSERT_TRUE(spin.shouldLook()) << i;
        spin.record(false);
    }
    for (int i = 0; i < AnswerSpin::restLength; ++i)
        ASSERT_FALSE(spin.shouldLook()) << i;
    EXPECT_TRUE(spin.shouldLook());
    spin.record(true);
    EXPECT_TRUE(spin.shouldLook());
}

TEST(AnswerSpin, EachThreadHasItsOwn)
{
    AnswerSpin &mine = AnswerSpin::forThisThread();
    for (int i = 0; i < AnswerSpin::missesBeforeRest; ++i)
        mine.record(false);
    bool otherLooks = false;
    std::thread([&] { otherLooks = AnswerSpin::forThisThread().shouldLook(); }).join();
    EXPECT_TRUE(otherLooks);
    EXPECT_FALSE(mine.shouldLook());
    for (int i = 1; i < AnswerSpin::restLength; ++i) // the rest ends here, not in another test
        mine.shouldLook();
    EXPECT_TRUE(mine.shouldLook());
}
