// The yardstick of the popover bench's memory figure: a Qt Widgets application with nothing but a
// tray icon and one small window, which prints its resident set size in kB once its event loop ran
// (with --smaps it also writes to standard error where that memory lies).

#include "ResidentSet.h"

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::red);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    QWidget window;
    window.resize(380, 400);
    window.show();
    ResidentSet::reportLater(500);
    return app.exec();
}
