// The fair yardstick of the popover bench's memory figure: a Qt Widgets tray application whose
// menu and popup window each show 20 lines of text, so that it loads what any application that
// draws text loads (fontconfig and its caches, the fonts, HarfBuzz, the glyph caches). It prints its
// resident set size in kB once both have been drawn (with --smaps it also writes to standard error
// where that memory lies).

#include "ResidentSet.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::red);
    QSystemTrayIcon tray{QIcon(pixmap)};
    QMenu menu;
    QWidget popup(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(&popup);
    for (int i = 0; i < 20; ++i) {
        const QString text = QStringLiteral("Service %1 sent the code %2").arg(i + 1).arg(400000 + i);
        menu.addAction(text);
        layout->addWidget(new QLabel(text, &popup));
    }
    tray.setContextMenu(&menu);
    tray.show();
    popup.resize(380, popup.sizeHint().height());
    popup.show();
    menu.popup(QPoint(0, 0));
    ResidentSet::reportLater(500);
    return app.exec();
}
