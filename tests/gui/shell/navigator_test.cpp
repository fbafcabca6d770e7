/*
 * Drives a page stack laid over a QStackedWidget and checks when each awaited push completes and
 * with what value. A detached coroutine awaits the push and writes the outcome into a probe, so
 * the test body can carry on, pop pages and then inspect the probe. No event loop runs here: a
 * push is expected to have completed by the time the call that closes its page returns.
 */
#include "navigation/navigator.h"
#include "support/fire_and_forget.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <optional>

using velmora::Navigator;

namespace {

// Starts a push and records its result when it completes.
struct PushProbe {
    // Empty while the push still waits; holding an invalid QVariant means it completed without a
    // result.
    std::optional<QVariant> result;
};

// Writes through probe only after the page closes, so the probe must outlive the navigator's
// waiting pushes.
QCoro::Task<> recordPush(Navigator &nav, QWidget *page, PushProbe *probe)
{
    probe->result = co_await nav.push(page);
}

class NavigatorTest : public ::testing::Test {
protected:
    // Declared before nav, which is given its address, so it is destroyed after nav.
    QStackedWidget stack;
    Navigator nav{&stack};
    QLabel *home = new QLabel(QStringLiteral("home"));

    void SetUp() override { nav.setRoot(home); }
};

TEST_F(NavigatorTest, PushedPageIsShownAndItsResultReachesTheCaller)
{
    PushProbe probe;
    auto *page = new QLabel(QStringLiteral("settings"));
    QPointer<QWidget> guard(page);
    velmora::startDetached(recordPush(nav, page, &probe));

    EXPECT_EQ(nav.current(), page);
    // The root counts too: home plus the pushed page makes 2.
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(Navigator::of(page), &nav);
    EXPECT_FALSE(probe.result.has_value());

    nav.pop(true);
    ASSERT_TRUE(probe.result.has_value());
    EXPECT_EQ(*probe.result, QVariant(true));
    EXPECT_EQ(nav.current(), home);
    EXPECT_EQ(nav.depth(), 1);
    // The popped page is deleted once control returns to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(NavigatorTest, PopOnRootAloneDoesNothing)
{
    nav.pop(QStringLiteral("ignored"));
    EXPECT_EQ(nav.current(), home);
    EXPECT_EQ(nav.depth(), 1);
}

TEST_F(NavigatorTest, NestedPushesCompleteInTheirOwnOrder)
{
    PushProbe first, second;
    auto *a = new QLabel(QStringLiteral("a"));
    auto *b = new QLabel(QStringLiteral("b"));
    velmora::startDetached(recordPush(nav, a, &first));
    velmora::startDetached(recordPush(nav, b, &second));
    EXPECT_EQ(nav.current(), b);

    // Closes only the top page: b's push gets 2, while a's push waits on until pop(1).
    nav.pop(2);
    EXPECT_FALSE(first.result.has_value());
    ASSERT_TRUE(second.result.has_value());
    EXPECT_EQ(second.result->toInt(), 2);
    EXPECT_EQ(nav.current(), a);

    nav.pop(1);
    ASSERT_TRUE(first.result.has_value());
    EXPECT_EQ(first.result->toInt(), 1);
}

TEST_F(NavigatorTest, PopPageClosesThePagesAboveItWithoutResult)
{
    PushProbe first, second;
    auto *a = new QLabel(QStringLiteral("a"));
    auto *b = new QLabel(QStringLiteral("b"));
    velmora::startDetached(recordPush(nav, a, &first));
    velmora::startDetached(recordPush(nav, b, &second));

    // b lies above a, so both close: a's push receives "done" and b's an invalid QVariant.
    nav.popPage(a, QStringLiteral("done"));
    ASSERT_TRUE(first.result && second.result);
    EXPECT_EQ(first.result->toString(), QStringLiteral("done"));
    EXPECT_FALSE(second.result->isValid());
    EXPECT_EQ(nav.current(), home);
}

TEST(NavigatorLifetime, DestroyingTheNavigatorCompletesWaitingPushes)
{
    QStackedWidget stack;
    // Sits outside the inner block because the coroutine writes to it while nav is being
    // destroyed.
    PushProbe probe;
    {
        Navigator nav(&stack);
        nav.setRoot(new QLabel);
        velmora::startDetached(recordPush(nav, new QLabel, &probe));
    }
    ASSERT_TRUE(probe.result.has_value());
    EXPECT_FALSE(probe.result->isValid());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
