#include "thai_translator.h"

#include <QHash>

namespace velmora {

namespace {

struct Key {
    QByteArray context;
    QByteArray source;
    bool operator==(const Key &) const = default;
};

size_t qHash(const Key &key, size_t seed = 0)
{
    return ::qHash(key.context, seed) ^ ::qHash(key.source, seed);
}

const QHash<Key, QString> &table()
{
    static const QHash<Key, QString> texts = [] {
        QHash<Key, QString> t;
        auto add = [&t](const char *context, const char *source, const char *thai) {
            t.insert({context, source}, QString::fromUtf8(thai));
        };
        // Context menu of text inputs.
        for (const char *context : {"QLineEdit", "QWidgetTextControl"}) {
            add(context, "&Undo", "เลิกทำ");
            add(context, "&Redo", "ทำซ้ำ");
            add(context, "Cu&t", "ตัด");
            add(context, "&Copy", "คัดลอก");
            add(context, "&Paste", "วาง");
            add(context, "Delete", "ลบ");
            add(context, "Select All", "เลือกทั้งหมด");
            add(context, "Copy &Link Location", "คัดลอกที่อยู่ลิงก์");
        }
        // Standard dialog buttons.
        for (const char *context : {"QPlatformTheme", "QDialogButtonBox", "QMessageBox"}) {
            add(context, "OK", "ตกลง");
            add(context, "&OK", "ตกลง");
            add(context, "Cancel", "ยกเลิก");
            add(context, "&Cancel", "ยกเลิก");
            add(context, "Close", "ปิด");
            add(context, "&Close", "ปิด");
            add(context, "Save", "บันทึก");
            add(context, "&Save", "บันทึก");
            add(context, "Open", "เปิด");
            add(context, "&Open", "เปิด");
            add(context, "Apply", "นำไปใช้");
            add(context, "Reset", "รีเซ็ต");
            add(context, "Help", "วิธีใช้");
            add(context, "Yes", "ใช่");
            add(context, "&Yes", "ใช่");
            add(context, "No", "ไม่");
            add(context, "&No", "ไม่");
            add(context, "Discard", "ละทิ้ง");
            add(context, "Don't Save", "ไม่บันทึก");
            add(context, "Abort", "ยกเลิกการทำงาน");
            add(context, "Retry", "ลองอีกครั้ง");
            add(context, "Ignore", "ข้าม");
            add(context, "Restore Defaults", "คืนค่าเริ่มต้น");
            add(context, "Yes to &All", "ใช่ทั้งหมด");
            add(context, "N&o to All", "ไม่ทั้งหมด");
            add(context, "Save All", "บันทึกทั้งหมด");
        }
        // The file dialog.
        add("QFileDialog", "Look in:", "ค้นหาใน:");
        add("QFileDialog", "File &name:", "ชื่อไฟล์:");
        add("QFileDialog", "Files of type:", "ชนิดไฟล์:");
        add("QFileDialog", "&Open", "เปิด");
        add("QFileDialog", "&Save", "บันทึก");
        add("QFileDialog", "Open", "เปิด");
        add("QFileDialog", "Save As", "บันทึกเป็น");
        add("QFileDialog", "Back", "ย้อนกลับ");
        add("QFileDialog", "Forward", "ไปข้างหน้า");
        add("QFileDialog", "Parent Directory", "โฟลเดอร์แม่");
        add("QFileDialog", "Create New Folder", "สร้างโฟลเดอร์ใหม่");
        add("QFileDialog", "New Folder", "โฟลเดอร์ใหม่");
        add("QFileDialog", "List View", "มุมมองรายการ");
        add("QFileDialog", "Detail View", "มุมมองรายละเอียด");
        add("QFileDialog", "All Files (*)", "ทุกไฟล์ (*)");
        add("QFileSystemModel", "Name", "ชื่อ");
        add("QFileSystemModel", "Size", "ขนาด");
        add("QFileSystemModel", "Type", "ชนิด");
        add("QFileSystemModel", "Date Modified", "วันที่แก้ไข");
        // Scroll bars' context menu.
        add("QScrollBar", "Scroll here", "เลื่อนมาที่นี่");
        add("QScrollBar", "Top", "บนสุด");
        add("QScrollBar", "Bottom", "ล่างสุด");
        add("QScrollBar", "Left edge", "ขอบซ้าย");
        add("QScrollBar", "Right edge", "ขอบขวา");
        add("QScrollBar", "Page up", "หน้าก่อน");
        add("QScrollBar", "Page down", "หน้าถัดไป");
        add("QScrollBar", "Page left", "หน้าซ้าย");
        add("QScrollBar", "Page right", "หน้าขวา");
        add("QScrollBar", "Scroll up", "เลื่อนขึ้น");
        add("QScrollBar", "Scroll down", "เลื่อนลง");
        add("QScrollBar", "Scroll left", "เลื่อนซ้าย");
        add("QScrollBar", "Scroll right", "เลื่อนขวา");
        return t;
    }();
    return texts;
}

} // namespace

QString ThaiTranslator::translate(const char *context, const char *sourceText, const char *, int) const
{
    if (!context || !sourceText) {
        return {};
    }
    return table().value({QByteArray(context), QByteArray(sourceText)});
}

} // namespace velmora
