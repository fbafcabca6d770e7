// The shared widgets: the outlined field's character filter and validator, and the message area.
#include "widgets/form.h"
#include "widgets/outlined_text_field.h"
#include "widgets/snack_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "typing.h"

#include <gtest/gtest.h>

using velmora::Form;
using velmora::OutlinedTextField;
using velmora::ScaffoldMessenger;

namespace {

// One row of the table: the field holds `before` with the cursor at `cursor`, `typed` goes in by
// keys or by paste, and `after` is expected. `name` becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct FilterCase {
    const char *name;
    QString before;
    int cursor;
    QString typed;
    bool paste;
    QString after;
};

class DigitFieldTest : public ::testing::TestWithParam<FilterCase> {};

// Types or pastes into a digits-only field and compares both the text it shows and the text its
// signal carried.
TEST_P(DigitFieldTest, OnlyDigitsGetInAndKeepTheirOrder)
{
    const FilterCase c = GetParam();
    QWidget window;
    auto *field = new OutlinedTextField(QStringLiteral("หมายเลข HN"), &window);
    field->setAllowedCharacters(QRegularExpression(QStringLiteral("[0-9]")));
    window.show();
    field->setText(c.before);
    field->lineEdit()->setCursorPosition(c.cursor);
    // Attached after setText, so only what the keys or the paste cause is recorded.
    QSignalSpy edits(field, &OutlinedTextField::textEdited);

    // A paste hands the field the whole string at once, so the filter must pick the digits out of
    // it; typing brings the characters one by one.
    if (c.paste) {
        QGuiApplication::clipboard()->setText(c.typed);
        QTest::keyClick(field->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    } else {
        velmora::test::typeText(field->lineEdit(), c.typed);
    }

    EXPECT_EQ(field->text(), c.after);
    // Stops here when nothing was emitted, since last() needs a non-empty list.
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last().at(0).toString(), c.after);
}

// Worked row: "15" with the cursor at 1 and "a2b3c4" pasted keeps 234 and puts it between 1 and 5,
// giving 12345. Thai digits count as rejected characters, so "๑2๓4" leaves 24.
INSTANTIATE_TEST_SUITE_P(
    TypedAndPasted, DigitFieldTest,
    ::testing::Values(
        FilterCase{"letters_typed", {}, 0, QStringLiteral("12ab3"), false, QStringLiteral("123")},
        FilterCase{"spaces_typed", {}, 0, QStringLiteral(" 4 5 "), false, QStringLiteral("45")},
        FilterCase{"thai_digits_typed", {}, 0, QStringLiteral("๑2๓4"), false, QStringLiteral("24")},
        FilterCase{"mixed_pasted", {}, 0, QStringLiteral("HN: 00-12 ๓45"), true, QStringLiteral("001245")},
        FilterCase{"pasted_in_the_middle", QStringLiteral("15"), 1, QStringLiteral("a2b3c4"), true,
                   QStringLiteral("12345")},
        FilterCase{"emoji_pasted", QStringLiteral("7"), 1, QStringLiteral("8😀9"), true, QStringLiteral("789")}),
    [](const auto &info) { return std::string(info.param.name); });

// setText must not emit textEdited, neither when it fills the field nor when it empties it.
// Emptied, the field also lets its label sink back.
TEST(OutlinedTextField, ProgramEditsAreNotOperatorEdits)
{
    OutlinedTextField field(QStringLiteral("label"));
    QSignalSpy edits(&field, &OutlinedTextField::textEdited);
    field.setText(QStringLiteral("123"));
    field.setText(QString());
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_FALSE(field.labelFloating());
}

// The HN input all day: each HN typed over the last one. Undo reaches back to the start of the
// HN being typed, never to the ones before it (which the input would otherwise keep, a record
// per keystroke, for the rest of the day); dropping them starts no lookup.
TEST(OutlinedTextField, UndoGoesBackToTheStartOfTheEntryNotToEarlierOnes)
{
    OutlinedTextField field(QStringLiteral("HN"));
    QLineEdit *edit = field.lineEdit();
    QSignalSpy edits(&field, &OutlinedTextField::textEdited);
    // Events are processed after each key, so work queued by one keystroke is done before the
    // next, as when a person types.
    const auto typeByHand = [&](const QString &text) {
        for (const QChar c : text) {
            QTest::keyClicks(edit, QString(c));
            QCoreApplication::processEvents();
        }
    };
    typeByHand(QStringLiteral("000100001"));
    // Selects the whole first HN, so the next digit replaces it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    typeByHand(QStringLiteral("000100008"));
    // Nine digits twice; replacing the selection counts as one edit and Ctrl+A as none.
    EXPECT_EQ(edits.size(), 18);

    // The limit of 20 ends the loop even if undo never runs out. The check after each step catches
    // the earlier HN coming back at any point on the way.
    for (int i = 0; i < 20 && edit->isUndoAvailable(); ++i) {
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_NE(edit->text(), QStringLiteral("000100001"));
    }
    // The first digit of the new entry is as far as undo goes: the replaced selection is not
    // restored.
    EXPECT_EQ(edit->text(), QStringLiteral("0"));

    // Deleted to nothing and typed anew: the same.
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Lets the field take notice of being empty before the next entry starts.
    QCoreApplication::processEvents();
    typeByHand(QStringLiteral("42"));
    for (int i = 0; i < 20 && edit->isUndoAvailable(); ++i)
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QStringLiteral("4"));
}

// Validation happens on validate() alone, and one failing field does not keep the others from
// being checked.
TEST(Form, ValidatorsRunOnlyWhenAskedAndAllOfThemRun)
{
    Form form;
    auto *a = new OutlinedTextField(QStringLiteral("a"), &form);
    auto *b = new OutlinedTextField(QStringLiteral("b"), &form);
    a->setValidator([](const QString &t) { return t.isEmpty() ? QStringLiteral("need a") : QString(); });
    b->setValidator([](const QString &t) { return t.isEmpty() ? QStringLiteral("need b") : QString(); });
    form.show();

    velmora::test::typeText(a->lineEdit(), QStringLiteral("x"));
    a->lineEdit()->clear();
    EXPECT_EQ(a->errorText(), QString()); // typing never validates

    // Both fields are empty and both must carry their message, so validate() may not stop at the
    // first failure.
    EXPECT_FALSE(form.validate());
    EXPECT_EQ(a->errorText(), QStringLiteral("need a"));
    EXPECT_EQ(b->errorText(), QStringLiteral("need b"));

    b->setText(QStringLiteral(" ")); // a space is not empty
    // The form still fails because of `a`, yet the message of `b` goes: each field's message
    // follows its own validator.
    EXPECT_FALSE(form.validate());
    EXPECT_EQ(b->errorText(), QString());
    a->setText(QStringLiteral("1"));
    EXPECT_TRUE(form.validate());
    EXPECT_EQ(a->errorText(), QString());
}

// After a failed validate() the field checks itself again on each edit by the operator, but not on
// setText.
TEST(Form, AMessageOnceShownFollowsTheOperatorsTyping)
{
    Form form;
    auto *a = new OutlinedTextField(QStringLiteral("a"), &form);
    a->setValidator([](const QString &t) { return t.isEmpty() ? QStringLiteral("need a") : QString(); });
    form.show();
    EXPECT_FALSE(form.validate());

    velmora::test::typeText(a->lineEdit(), QStringLiteral("7"));
    EXPECT_EQ(a->errorText(), QString()); // filled: the message goes at once
    QTest::keyClick(a->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(a->errorText(), QStringLiteral("need a")); // emptied again: it comes back

    // The program clearing the form for the next patient is not answered with a message.
    velmora::test::typeText(a->lineEdit(), QStringLiteral("7"));
    // setText empties the field without validating. Backspace in an empty field then edits
    // nothing, so no message may appear from that either.
    a->setText(QString());
    QTest::keyClick(a->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(a->errorText(), QString());
}

// Two messages given together are shown in turn, and the messenger hides after the last.
TEST(ScaffoldMessenger, ShowsMessagesOneAfterAnotherOverTheBottomOfItsHost)
{
    QWidget host;
    host.resize(800, 600);
    host.show();
    ScaffoldMessenger messenger(&host);
    QSignalSpy shown(&messenger, &ScaffoldMessenger::snackBarShown);
    QSignalSpy hidden(&messenger, &ScaffoldMessenger::snackBarHidden);

    messenger.showSnackBar(QStringLiteral("first"), std::chrono::milliseconds(30));
    messenger.showSnackBar(QStringLiteral("second"), std::chrono::milliseconds(30));
    EXPECT_EQ(messenger.currentText(), QStringLiteral("first"));
    // Counts the waiting messages only; the one on show is not among them.
    EXPECT_EQ(messenger.pendingCount(), 1);
    // The messenger's geometry is in the host's coordinates, so the two bottoms compare directly:
    // for a height of 600 both are 599.
    EXPECT_EQ(messenger.geometry().bottom(), host.rect().bottom());
    EXPECT_EQ(messenger.width(), host.width());

    // Waiting for the second hiding covers both messages, so the checks below see the finished
    // queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hidden.size() == 2; }, 5000));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(1).at(0).toString(), QStringLiteral("second"));
    EXPECT_EQ(messenger.currentText(), QString());
    EXPECT_FALSE(messenger.isVisible());
}

} // namespace
