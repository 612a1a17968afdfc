#include "AboutDialog.h"

#include "UI/Components/AppBrand.h"
#include "UI/Components/BrandTileWidget.h"
#include "UI/Components/Plain.h"
#include "UI/Components/ScreenFit.h"
#include "UI/Components/Theme.h"
#include "UI/Scenes.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent), m_name(new QLabel(this)), m_version(new QLabel(this))
{
    setWindowTitle(title());
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new BrandTileWidget(this, tileSide), 0, Qt::AlignHCenter);
    layout->addSpacing(spacing);

    m_name->setFont(Theme::font(15, QFont::DemiBold));
    Plain::setText(*m_name, AppBrand::name());
    // Wide enough for the window manager to show the whole title.
    m_name->setMinimumWidth(minimumTextWidth);
    m_name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_name, 0, Qt::AlignHCenter);
    m_version->setFont(Theme::callout());
    Theme::setTextColor(*m_version, Theme::secondary(palette()));
    const QString version = versionText(AppBrand::version());
    Plain::setText(*m_version, version);
    m_version->setVisible(!version.isEmpty());
    layout->addWidget(m_version, 0, Qt::AlignHCenter);
    layout->addSpacing(spacing);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setIcon(QIcon()); // a desktop style may still hand out its stock icon
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    new ScreenFit(*this, [this] { return sizeHint(); });
}

QString AboutDialog::title()
{
    return QStringLiteral("About Varnolet");
}

QString AboutDialog::versionText(const QString& version)
{
    return version.isEmpty() ? QString() : QStringLiteral("Version ") + version;
}

void AboutDialog::addScene()
{
    Scenes::add(Scenes::about, [dialog = QPointer<AboutDialog>()]() mutable {
        if (!dialog) {
            dialog = new AboutDialog;
        }
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
}
