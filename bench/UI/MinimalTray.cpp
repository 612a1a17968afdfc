// The yardstick of the popover bench's memory figure: a Qt Widgets application with nothing but a
// tray icon and one small window, which prints its resident set size in kB once its event loop ran.

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTimer>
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
    QTimer::singleShot(500, &app, [] {
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                QTextStream(stdout) << line.mid(6).trimmed().split(' ').value(0) << "\n";
            }
        }
        QCoreApplication::quit();
    });
    return app.exec();
}
