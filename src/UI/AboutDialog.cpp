#include "AboutDialog.h"

#include "UI/Scenes.h"

#include "System/Version.h"

#include <QPointer>

AboutDialog::AboutDialog(const QIcon& icon, QWidget* parent)
    : QMessageBox(QMessageBox::NoIcon, title(), text(), QMessageBox::Ok, parent)
{
    setIconPixmap(icon.pixmap(64, 64));
    setTextFormat(Qt::RichText);
    setAttribute(Qt::WA_DeleteOnClose);
}

QString AboutDialog::title()
{
    return QStringLiteral("About Varnolet");
}

QString AboutDialog::text()
{
    return QStringLiteral("<b>Varnolet</b><br>Version %1").arg(Version::text().toHtmlEscaped());
}

void AboutDialog::addScene(QIcon icon)
{
    Scenes::add(Scenes::about, [icon, dialog = QPointer<AboutDialog>()]() mutable {
        if (!dialog) {
            dialog = new AboutDialog(icon);
        }
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
}
