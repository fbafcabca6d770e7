/*
 * Drives real alert dialogs over a live Qt window with simulated mouse and key events, and checks
 * how they open, look, stack, take focus and close. The fixture shows a window with one focused
 * line edit. Tests build a request, usually hand it to the open() helper, which sends it through
 * the facility and waits for the dialog to settle, then act on the dialog it returns. Open alerts
 * are read back as a list whose last entry is the top one. Events often go straight to a chosen
 * widget, even one beneath an alert, so blocking is tested at the widget itself.
 */
#include "facilities/alert_dialog_facility.h"
#include "widgets/button_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using velmora::AlertAnimation;
using velmora::AlertDialog;
using velmora::AlertDialogFacility;
using velmora::AlertKind;
using velmora::AlertRequest;

namespace {

class AlertTest : public ::testing::Test {
protected:
    // Declared before the line edit, whose initialiser takes its address as parent. The window
    // owns that child and deletes it.
    QWidget window;
    QLineEdit *input = new QLineEdit(&window);
    AlertDialogFacility facility;

    void SetUp() override
    {
        // Leaves room around a 400 wide card: centred in 1300, it spans x from 450 to 849.
        window.resize(1300, 750);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(input);
        window.show();
        // Focus and key tests need a window that is really on screen. A failed assertion here also
        // keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The starting focus, which later tests expect to get back once their alerts are closed.
        input->setFocus();
    }

    void TearDown() override
    {
        for (AlertDialog *a : AlertDialog::openAlerts(&window)) {
            a->dismiss();
        }
        // Deferred deletions normally wait for an event loop. Sending them here, with a null
        // receiver for every object, destroys pending widgets before the fixture's own members go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the alert and waits until its card is up and takes input.
    AlertDialog *open(AlertRequest request)
    {
        // Counted first because alerts may already be open: the check is for exactly one more, not
        // for a total of one.
        const int before = AlertDialog::openAlerts(&window).size();
        facility.showAlert(std::move(request));
        const auto alerts = AlertDialog::openAlerts(&window);
        EXPECT_EQ(alerts.size(), before + 1);
        // The expectation above only records a failure and goes on, since a fatal assertion cannot
        // be used in a function that returns a value. Callers therefore test the result for null.
        if (alerts.isEmpty()) {
            return nullptr;
        }
        // The newest alert is the last in the list. Input is sent only after it has settled, with
        // five seconds as the limit.
        AlertDialog *alert = alerts.last();
        EXPECT_TRUE(QTest::qWaitFor([&] { return alert->isSettled(); }, 5000));
        return alert;
    }

    QList<AlertDialog *> openAlerts() { return AlertDialog::openAlerts(&window); }
};

TEST_F(AlertTest, ButtonPressClosesTheAlertBeforeRunningItsAction)
{
    int confirmed = 0;
    // Starts at -1, a size no list can have, so an action that never ran cannot pass for one that
    // saw zero open alerts.
    int openWhenActionRan = -1;
    AlertDialog *alert = open(AlertRequest::success(input, QStringLiteral("สำเร็จ"), QStringLiteral("done"), [&] {
        ++confirmed;
        openWhenActionRan = openAlerts().size();
    }));
    ASSERT_TRUE(alert);
    // Attached before the click, as a spy counts only signals emitted after it is made.
    QSignalSpy closed(alert, &AlertDialog::closed);

    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(openWhenActionRan, 0);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(AlertTest, CancelButtonRunsOnlyTheCancelAction)
{
    int confirmed = 0, cancelled = 0;
    AlertRequest r;
    r.owner = input;
    r.title = QStringLiteral("t");
    r.onConfirm = [&] { ++confirmed; };
    r.onCancel = [&] { ++cancelled; };
    AlertDialog *alert = open(r);
    ASSERT_TRUE(alert && alert->cancelButton() && alert->confirmButton());
    QTest::mouseClick(alert->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(confirmed, 0);
    EXPECT_TRUE(openAlerts().isEmpty());
}

TEST_F(AlertTest, TapOutsideEscapeAndCloseIconCloseWithoutAction)
{
    const std::vector<std::pair<const char *, std::function<void(AlertDialog *)>>> ways = {
        {"tap outside", [](AlertDialog *a) { QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(3, 3)); }},
        {"escape on the alert", [](AlertDialog *a) { QTest::keyClick(a->card(), Qt::Key_Escape); }},
        {"escape sent to the window under it", [this](AlertDialog *) { QTest::keyClick(input, Qt::Key_Escape); }},
        {"close icon", [](AlertDialog *a) { QTest::mouseClick(a->closeButton(), Qt::LeftButton); }},
    };
    for (const auto &[name, closeIt] : ways) {
        SCOPED_TRACE(name);
        int actions = 0;
        // Both actions raise the same counter, so zero at the end proves that neither ran.
        AlertRequest r = AlertRequest::success(input, QStringLiteral("t"), QStringLiteral("d"), [&] { ++actions; });
        r.onCancel = [&] { ++actions; };
        AlertDialog *alert = open(r);
        ASSERT_TRUE(alert);
        QSignalSpy closed(alert, &AlertDialog::closed);
        closeIt(alert);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(actions, 0);
        EXPECT_TRUE(openAlerts().isEmpty());
    }
}

TEST_F(AlertTest, ClosesAtMostOnceAndNeverByItself)
{
    int actions = 0;
    AlertDialog *alert = open(AlertRequest::errorNotice(input, QStringLiteral("t"), QStringLiteral("d")));
    ASSERT_TRUE(alert);
    QSignalSpy closed(alert, &AlertDialog::closed);

    // Well past the opening animation, it is still there.
    QTest::qWait(700);
    EXPECT_EQ(openAlerts().size(), 1);
    EXPECT_EQ(closed.count(), 0);

    // Fetched while the alert is open and used again after it is dismissed. No event loop may run
    // in between, or the button could be destroyed first.
    QAbstractButton *button = alert->cancelButton();
    const_cast<AlertRequest &>(alert->request()).onCancel = [&] { ++actions; };
    // The second call must do nothing: the spy still has to show a single closed signal.
    alert->dismiss();
    alert->dismiss();
    // A press that arrives after the close (same event-loop turn) runs nothing.
    button->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(actions, 0);
}

TEST_F(AlertTest, WindowUnderTheAlertTakesNoInput)
{
    AlertDialog *alert = open(AlertRequest::errorBanner(input, QStringLiteral("t"), QStringLiteral("d")));
    ASSERT_TRUE(alert);
    // These keys are delivered to the line edit directly, so its text stays empty only if the
    // alert intercepts events meant for other widgets.
    QTest::keyClicks(input, QStringLiteral("123"));
    QTest::mouseClick(input, Qt::LeftButton);
    EXPECT_TRUE(input->text().isEmpty());
    // The alert fills the window exactly, in the window's own coordinates.
    EXPECT_EQ(alert->geometry(), window.rect());

    alert->dismiss();
    // Typing must work at once, with no wait after the dismissal. The exact match with 45 also
    // shows that the earlier 123 was dropped, not held back and delivered late.
    QTest::keyClicks(input, QStringLiteral("45"));
    EXPECT_EQ(input->text(), QStringLiteral("45"));
}

TEST_F(AlertTest, AlertsStackAndOnlyTheTopOneTakesInput)
{
    AlertDialog *first = open(AlertRequest::errorNotice(input, QStringLiteral("first"), QString()));
    AlertDialog *second = open(AlertRequest::errorNotice(input, QStringLiteral("second"), QString()));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(openAlerts().size(), 2);
    EXPECT_EQ(openAlerts().last(), second);

    int firstActions = 0;
    const_cast<AlertRequest &>(first->request()).onCancel = [&] { ++firstActions; };
    // The click bypasses the upper alert by going straight to the lower one's button, which must
    // still ignore it.
    QTest::mouseClick(first->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(firstActions, 0);

    QTest::keyClick(second->card(), Qt::Key_Escape);
    ASSERT_EQ(openAlerts().size(), 1);
    EXPECT_EQ(openAlerts().first(), first);
    EXPECT_EQ(first->title(), QStringLiteral("first"));
}

TEST_F(AlertTest, ShapesCarryTheirLook)
{
    // One expected look per factory function. The colour belongs to the confirm button if the row
    // has a confirm label, otherwise to the cancel button. An empty width means the card takes
    // what the window allows.
    struct Case {
        const char *name;
        AlertRequest request;
        AlertKind kind;
        const char *confirmLabel; // null: no confirm button
        const char *cancelLabel;  // null: no cancel button
        QColor buttonColour;
        std::optional<int> width;
        AlertAnimation animation;
        bool loop;
        bool closeIcon;
    };
    const QString ok = QStringLiteral("ตกลง");
    const std::vector<Case> cases = {
        {"success", AlertRequest::success(input, QStringLiteral("t"), QStringLiteral("d"), [] {}), AlertKind::success,
         "ตกลง", nullptr, QColor(0, 202, 113), 400, AlertAnimation::slideFromBottom, false, true},
        {"error notice", AlertRequest::errorNotice(input, QStringLiteral("t"), QStringLiteral("d")), AlertKind::error,
         nullptr, "ตกลง", AlertRequest::defaultCancelColor(), 400, AlertAnimation::slideFromBottom, false, true},
        {"error banner", AlertRequest::errorBanner(input, QStringLiteral("t"), QStringLiteral("d")), AlertKind::error,
         "Ok", nullptr, QColor(0, 202, 113), std::nullopt, AlertAnimation::scale, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request.kind, c.kind);
        EXPECT_EQ(c.request.width, c.width);
        EXPECT_EQ(c.request.animation, c.animation);
        EXPECT_EQ(c.request.loopHeaderAnimation, c.loop);
        EXPECT_EQ(c.request.showCloseIcon, c.closeIcon);
        if (c.confirmLabel) {
            // A request without a colour of its own falls back to the default, so the comparison
            // is made on the colour that results.
            EXPECT_EQ(c.request.confirmColor.value_or(AlertRequest::defaultConfirmColor()), c.buttonColour);
        } else {
            EXPECT_EQ(c.request.cancelColor.value_or(AlertRequest::defaultCancelColor()), c.buttonColour);
        }

        AlertDialog *alert = open(c.request);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->property("alertKind").toString(),
                  c.kind == AlertKind::success ? QStringLiteral("success") : QStringLiteral("error"));
        EXPECT_EQ(alert->findChild<QLabel *>(QStringLiteral("alertTitle"))->text(), QStringLiteral("t"));
        EXPECT_EQ(alert->findChild<QLabel *>(QStringLiteral("alertDescription"))->text(), QStringLiteral("d"));
        EXPECT_EQ(alert->confirmButton() != nullptr, c.confirmLabel != nullptr);
        EXPECT_EQ(alert->cancelButton() != nullptr, c.cancelLabel != nullptr);
        if (c.confirmLabel) {
            EXPECT_EQ(alert->confirmButton()->text(), QString::fromUtf8(c.confirmLabel));
        }
        if (c.cancelLabel) {
            EXPECT_EQ(alert->cancelButton()->text(), QString::fromUtf8(c.cancelLabel));
        }
        EXPECT_EQ(alert->closeButton() != nullptr, c.closeIcon);
        // Centred; 400 wide or as wide as the window allows.
        EXPECT_EQ(alert->card()->geometry().center(), window.rect().center());
        if (c.width) {
            EXPECT_EQ(alert->card()->width(), *c.width);
        } else {
            // In the 1300 wide window the card must be wider than 1260, leaving under 40 for both
            // side margins together.
            EXPECT_GT(alert->card()->width(), window.width() - 40);
        }
        alert->dismiss();
    }
}

TEST_F(AlertTest, LongDescriptionScrollsInsideTheWindow)
{
    QString longText;
    // Two hundred lines would fit in the 750 high window only at under 4 pixels each, so the text
    // has to overflow.
    for (int i = 0; i < 200; ++i) {
        longText += QStringLiteral("บรรทัดที่ %1\n").arg(i);
    }
    AlertDialog *alert = open(AlertRequest::errorNotice(input, QStringLiteral("t"), longText));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(window.rect().contains(alert->card()->geometry()));
    EXPECT_TRUE(alert->cancelButton()->isVisible());
}

} // namespace

// The operator answers an alert from the keyboard and types on where they were: Enter presses
// the alert's button, and closing it in any way gives the focus back.
TEST_F(AlertTest, EnterPressesTheFocusedButtonAndTheFocusComesBack)
{
    // Focus starts here and not on the request's owner, so the test can tell a return to the
    // previous focus from a jump to the owner. The gear button is one more place where focus could
    // wrongly land.
    auto *other = new QLineEdit(&window);
    window.layout()->addWidget(other);
    other->show();
    auto *gear = new QPushButton(QStringLiteral("gear"), &window);
    window.layout()->addWidget(gear);
    gear->show();
    struct Case {
        const char *name;
        Qt::Key key;
    };
    for (const Case c : {Case{"Enter on the button", Qt::Key_Return}, Case{"keypad Enter", Qt::Key_Enter},
                         Case{"Space on the button", Qt::Key_Space}, Case{"Escape", Qt::Key_Escape}}) {
        SCOPED_TRACE(c.name);
        other->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 2000));
        int cancelled = 0;
        AlertRequest request = AlertRequest::errorBanner(input, QStringLiteral("ผิดพลาด"), QStringLiteral("x"));
        // Turns the banner into an alert with a cancel button only, which must then hold the focus
        // as soon as the alert is up.
        request.onConfirm = nullptr;
        request.onCancel = [&] { ++cancelled; };
        request.cancelLabel = QStringLiteral("ตกลง");
        AlertDialog *alert = open(std::move(request));
        ASSERT_TRUE(alert);
        ASSERT_EQ(QApplication::focusWidget(), alert->cancelButton());
        QTest::keyClick(QApplication::focusWidget(), c.key);
        EXPECT_TRUE(openAlerts().isEmpty());
        // Escape closes without an action, so it counts 0, while the other three keys press the
        // button once.
        EXPECT_EQ(cancelled, c.key == Qt::Key_Escape ? 0 : 1);
        EXPECT_EQ(QApplication::focusWidget(), other) << "not the gear, nor nothing";
        // Carries out pending deletions now, so that nothing closed in this round lingers into the
        // next key's round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The keyboard stays in the top alert: Tab and Shift+Tab go round its close icon and buttons
// and never reach the controls behind the dim layer, even when the window moves the focus
// while the alert is up.
TEST_F(AlertTest, TabGoesRoundTheAlertsOwnControls)
{
    auto *gear = new QPushButton(QStringLiteral("gear"), &window);
    window.layout()->addWidget(gear);
    gear->show();
    AlertRequest request = AlertRequest::errorNotice(input, QStringLiteral("t"), QStringLiteral("d"));
    // Adds a second button, which makes three stops with the close icon.
    request.onConfirm = [] {};
    request.confirmLabel = QStringLiteral("ตั้งค่า");
    AlertDialog *alert = open(std::move(request));
    ASSERT_TRUE(alert);
    ASSERT_EQ(QApplication::focusWidget(), alert->confirmButton());
    // Listed from the stop after the confirm button, where focus begins. Six presses go round
    // twice: press 3 is at the close icon again and press 5 ends on the confirm button.
    const QList<QWidget *> forward = {alert->closeButton(), alert->cancelButton(), alert->confirmButton()};
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), forward[i % 3]) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), alert->cancelButton());
    // Shift+Tab may arrive as Tab with Shift or as Backtab, so both forms are tried, each moving
    // one stop back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), alert->closeButton());

    // The window gives the focus to one of its controls: it comes back into the alert, and a
    // key sent to that control is the alert's.
    gear->setFocus();
    // The focus may come back through the event loop, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->isAncestorOf(QApplication::focusWidget()); }, 2000));
    int gearPresses = 0;
    QObject::connect(gear, &QPushButton::clicked, [&] { ++gearPresses; });
    // This time nothing is waited for, so the gear still holds the focus when the key is sent and
    // the alert has to catch it there.
    gear->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), gear);
    QTest::keyClick(gear, Qt::Key_Return);
    EXPECT_EQ(gearPresses, 0);
    EXPECT_TRUE(openAlerts().isEmpty()) << "Enter answers the alert";
    // The line edit had the focus before the alert opened. The gear's brief hold on it must not
    // change where it returns.
    EXPECT_EQ(QApplication::focusWidget(), input);
}

// Alerts opened one after another faster than they come in (a failing lookup per keystroke):
// one Enter closes each in turn, the focus always on the button of the alert then on top, and
// at the end back where it was. However many are up, the window is dimmed once.
TEST_F(AlertTest, AStackOfTenClosesWithTenEntersUnderOneDimLayer)
{
    facility.showAlert(AlertRequest::errorBanner(input, QStringLiteral("ผิดพลาด 1"), QStringLiteral("x")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openAlerts().last()->isSettled(); }, 5000));
    // Reference colour near the window's corner with a single alert up. A further dim layer would
    // change this pixel.
    const QColor dimOnce = window.grab().toImage().pixelColor(4, 4);
    // Calls the facility directly because open() would wait for each alert to settle, and these
    // nine must overlap while coming in.
    for (int i = 2; i <= 10; ++i)
        facility.showAlert(AlertRequest::errorBanner(input, QStringLiteral("ผิดพลาด %1").arg(i), QStringLiteral("x")));
    ASSERT_EQ(openAlerts().size(), 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openAlerts().last()->isSettled(); }, 5000));
    EXPECT_EQ(window.grab().toImage().pixelColor(4, 4), dimOnce);
    // Only the top card shows.
    for (AlertDialog *a : openAlerts())
        EXPECT_EQ(a->card()->isVisible(), a == openAlerts().last()) << a->title().toStdString();

    // The count left is also the number in the top title: with 10 open the top is alert 10, and
    // after one Enter alert 9 must be on top.
    for (int left = 10; left > 0; --left) {
        SCOPED_TRACE(left);
        AlertDialog *top = openAlerts().last();
        EXPECT_EQ(top->title(), QStringLiteral("ผิดพลาด %1").arg(left));
        QWidget *focused = QApplication::focusWidget();
        // Either the alert itself or its button may hold the focus, and Enter must close the alert
        // from both.
        ASSERT_TRUE(focused == top || focused == top->confirmButton())
            << (focused ? focused->objectName().toStdString() : "nothing");
        QTest::keyClick(focused, Qt::Key_Return);
        // Checked without a wait, so one key must remove exactly one alert at once and leave the
        // next ready for the following Enter.
        ASSERT_EQ(openAlerts().size(), left - 1);
    }
    EXPECT_EQ(QApplication::focusWidget(), input);
}

int main(int argc, char **argv)
{
    // Has to exist before any widget, and the fixture creates its window as a member, so it comes
    // before the tests run. The button key handling is installed on this same object.
    QApplication app(argc, argv);
    velmora::installButtonKeys(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
