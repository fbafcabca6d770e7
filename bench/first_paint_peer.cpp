// The peer of the first-paint benchmark: the least a Qt Widgets program does to put a Thai
// text on the screen in a window of the desk's size.

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("หน่วยบริการที่ให้บริการ"));
    label.setAlignment(Qt::AlignCenter);
    label.resize(1300, 750);
    label.move(10, 10);
    label.show();
    return QApplication::exec();
}
