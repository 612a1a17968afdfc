/*
 * Fills the mark's outline, laid out in `box`, with the brand gradient over that same box,
 * antialiased, and restores the painter's state afterwards.
 */
#include "BrandHeading.h"

#include "UI/Components/AppBrand.h"
#include "UI/Components/VarnoletMark.h"

#include <QPainter>

namespace BrandHeading {

void paintMark(QPainter& painter, const QRectF& box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(VarnoletMark::path(box), AppBrand::gradient(box));
    painter.restore();
}

} // namespace BrandHeading
