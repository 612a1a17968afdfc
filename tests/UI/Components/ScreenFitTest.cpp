#include "UI/Components/ScreenFit.h"

#include "CaseNames.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::PrintTo;

// Where a window goes: its size at most the wanted one, its frame inside the available area,
// centred on the point asked for as far as the area allows.
struct PlaceCase {
    const char* name;
    QSize wanted;
    QRect available;
    QMargins frame;
    QPoint centre;
    QRect expected; // the window without its frame
};

class ScreenFitPlaceTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(ScreenFitPlaceTest, FrameInsideTheAreaAndCentred)
{
    const PlaceCase& c = GetParam();
    const QRect placed = ScreenFit::placed(c.wanted, c.available, c.frame, c.centre);
    EXPECT_EQ(placed, c.expected);
    EXPECT_TRUE(c.available.contains(placed.marginsAdded(c.frame)));
}

const QMargins titleBar(1, 24, 1, 1);

INSTANTIATE_TEST_SUITE_P(
    Windows, ScreenFitPlaceTest,
    testing::Values(
        // The welcome window on a 1280 × 720 screen: lower by its title bar, centred.
        PlaceCase{
            "WelcomeOnA720Screen", {500, 740}, {0, 0, 1280, 720}, titleBar, {640, 360}, {390, 24, 500, 695}},
        // The settings window fits whole under a 24-pixel panel, centred in what is left.
        PlaceCase{
            "SettingsUnderAPanel", {560, 600}, {0, 24, 1280, 696}, titleBar, {640, 372}, {360, 84, 560, 600}},
        // No frame known (no window manager): the window itself is what fits.
        PlaceCase{"Unframed", {500, 740}, {0, 0, 1280, 720}, {}, {640, 360}, {390, 0, 500, 720}},
        // A sheet over a parent near the right edge is moved inside the area.
        PlaceCase{
            "SheetNearTheEdge", {460, 431}, {0, 0, 1280, 720}, titleBar, {1200, 300}, {819, 96, 460, 431}},
        // A screen narrower than the window: as wide as the area allows.
        PlaceCase{"NarrowScreen", {560, 600}, {0, 0, 400, 720}, titleBar, {200, 360}, {1, 72, 398, 600}},
        // An area that does not start at the origin (a second screen, a panel on the left).
        PlaceCase{
            "OffsetArea", {500, 740}, {1280, 40, 1024, 560}, titleBar, {1792, 320}, {1542, 64, 500, 535}}),
    TestSupport::CaseName());

// A shown window that grows keeps its place, moved up only as far as the area's bottom needs; fitted
// again where it is, it stays put (no drift of a pixel at each step).
TEST(ScreenFitTest, AGrowingWindowKeepsItsPlaceWhereTheAreaAllows)
{
    const QRect area(0, 0, 1280, 720);
    EXPECT_EQ(ScreenFit::kept({460, 514}, area, titleBar, {409, 100}), QRect(410, 124, 460, 514));
    EXPECT_EQ(ScreenFit::kept({460, 514}, area, titleBar, {409, 300}), QRect(410, 205, 460, 514));
    EXPECT_EQ(ScreenFit::kept({460, 900}, area, titleBar, {409, 300}), QRect(410, 24, 460, 695));
    EXPECT_EQ(ScreenFit::kept({460, 514}, area, titleBar, {1000, 100}), QRect(819, 124, 460, 514));
    const QRect once = ScreenFit::kept({460, 431}, area, titleBar, {409, 100});
    EXPECT_EQ(ScreenFit::kept({460, 431}, area, titleBar, once.topLeft() - QPoint(1, 24)), once);
}

} // namespace
