// The toolkit's own dialogs and menus speak Thai once the application root is up.

#include "main.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A button the box lacks comes in as null; the marker text then makes the comparison fail readably
// instead of crashing.
QString buttonText(QAbstractButton *button)
{
    return button ? button->text() : QStringLiteral("<no button>");
}

TEST(StandardComponentTexts, DialogButtonsAndMenusAreThai)
{
    // Constructed before the dialogs and alive until the test ends, since the Thai texts are
    // expected with the root in place. The factory returns a bare label, so no real screen is
    // needed.
    velmora::MyApp root(nullptr, [](velmora::AppContext *, velmora::Navigator *) { return new QLabel; });

    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll
                        | QMessageBox::Retry);
    const std::pair<QMessageBox::StandardButton, const char *> expected[] = {
        {QMessageBox::Ok, "ตกลง"}, {QMessageBox::Cancel, "ยกเลิก"},     {QMessageBox::Yes, "ใช่"},
        {QMessageBox::No, "ไม่"},   {QMessageBox::YesToAll, "ใช่ทั้งหมด"}, {QMessageBox::Retry, "ลองอีกครั้ง"},
    };
    for (const auto &[button, thai] : expected)
        EXPECT_EQ(buttonText(box.button(button)), QString::fromUtf8(thai)) << thai;
    // Setting a detailed text makes the box add a further button. It has no StandardButton value
    // to look it up by, so its text is searched for among all the buttons.
    box.setDetailedText(QStringLiteral("details"));
    QStringList texts;
    for (QAbstractButton *button : box.buttons())
        texts << button->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("แสดงรายละเอียด..."))) << texts.join(u'|').toStdString();

    QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Close | QDialogButtonBox::RestoreDefaults);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), QString::fromUtf8("บันทึก"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Close)->text(), QString::fromUtf8("ปิด"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::RestoreDefaults)->text(), QString::fromUtf8("คืนค่าเริ่มต้น"));

    // A text input's context menu (its entries carry their shortcut after a tab).
    QLineEdit input;
    // The caller owns the menu. Declared after input, it is deleted first, while the line edit it
    // acts on still exists.
    std::unique_ptr<QMenu> menu(input.createStandardContextMenu());
    QStringList entries;
    // Separators carry no text and are skipped. Of the others only the part before the first tab
    // is kept, so "ตัด", a tab and a shortcut give "ตัด"; a text without a tab stays whole.
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            entries << action->text().section(u'\t', 0, 0);
    }
    // Compares the whole list, so an extra, missing or reordered entry fails as well as an
    // untranslated one.
    EXPECT_EQ(entries, QStringList({QString::fromUtf8("เลิกทำ"), QString::fromUtf8("ทำซ้ำ"), QString::fromUtf8("ตัด"),
                                    QString::fromUtf8("คัดลอก"), QString::fromUtf8("วาง"), QString::fromUtf8("ลบ"),
                                    QString::fromUtf8("เลือกทั้งหมด")}));
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any widget is constructed, and the test creates its widgets inside
    // RUN_ALL_TESTS.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
