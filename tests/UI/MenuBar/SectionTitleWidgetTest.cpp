// A day's title over its rows, drawn offscreen: where the title's and the count's ink lands.

#include "UI/MenuBar/SectionTitleWidget.h"

#include <QCoreApplication>
#include <QImage>
#include <QLayout>

#include <gtest/gtest.h>

namespace {

// The first and last column holding ink of one colour (red or blue dominating), or -1.
struct Ink {
    int left = -1;
    int right = -1;
};

Ink inkOf(const QImage& image, bool red)
{
    Ink ink;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            const int lead = red ? pixel.red() - pixel.blue() : pixel.blue() - pixel.red();
            if (lead > 60) {
                ink.left = ink.left < 0 ? x : ink.left;
                ink.right = x;
                break;
            }
        }
    }
    return ink;
}

// The interface is laid out left to right in every locale: the title starts at the left margin and
// the count ends at the right one, whatever the direction of the title's own text (an Arabic or a
// Hebrew weekday aligns itself to the right unless told otherwise).
TEST(SectionTitleWidget, TitleAtTheLeadingEdgeCountAtTheTrailingEdge)
{
    const struct {
        const char* name;
        QString title;
    } cases[] = {
        {"English", QStringLiteral("Tuesday, Dec 15")},
        {"Arabic", QString::fromUtf8("\u0627\u0644\u062B\u0644\u0627\u062B\u0627\u0621\u060C "
                                     "\u0661\u0665 \u062F\u064A\u0633\u0645\u0628\u0631")},
        {"Hebrew",
         QString::fromUtf8("\u05D9\u05D5\u05DD \u05E9\u05DC\u05D9\u05E9\u05D9, 15 \u05D1\u05D3\u05E6\u05F3")},
    };
    constexpr int width = 368;
    constexpr int margin = 10;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        SectionTitleWidget widget;
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.setTexts(row.title, Qt::red, QStringLiteral("1 code"), Qt::blue);
        widget.resize(width, widget.sizeHint().height());
        widget.show();
        widget.layout()->activate();
        QCoreApplication::processEvents();

        QImage image(widget.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        widget.render(&image);
        const Ink title = inkOf(image, true);
        const Ink count = inkOf(image, false);
        ASSERT_GE(title.left, 0);
        ASSERT_GE(count.left, 0);
        EXPECT_LE(title.left, margin + 3) << "the title starts at the left margin";
        EXPECT_GE(count.right, width - margin - 4) << "the count ends at the right margin";
        EXPECT_LT(title.right + 20, count.left) << "the title is drawn apart from the count";
    }
}

} // namespace
