/*
 * Builds the heading as one horizontal row with no margins: a private fixed-size Mark widget that
 * paints the gradient mark through BrandHeading::paintMark, then a label with the application's
 * name in the headline font. Both sit vertically centred, with a stretch after them so any spare
 * width goes to the right instead of pushing the mark and the name apart.
 */
#include "BrandHeadingWidget.h"

#include "UI/Components/AccessibleWidgets.h"
#include "UI/Components/AppBrand.h"
#include "UI/Components/BrandHeading.h"
#include "UI/Components/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

class Mark : public QWidget {
public:
    explicit Mark(QWidget* parent) : QWidget(parent)
    {
        AccessibleWidgets::setDecorative(*this);
        setFixedSize(int(BrandHeading::markSide), int(BrandHeading::markSide));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        BrandHeading::paintMark(painter, QRectF(rect()));
    }
};

} // namespace

BrandHeadingWidget::BrandHeadingWidget(QWidget* parent) : QWidget(parent), m_name(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(BrandHeading::spacing));
    layout->addWidget(new Mark(this), 0, Qt::AlignVCenter);
    // Plain text, so a name that looks like markup is shown as written.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setText(AppBrand::name());
    m_name->setFont(Theme::headline());
    layout->addWidget(m_name, 0, Qt::AlignVCenter);
    layout->addStretch();
}
