/*
 * Checks the placement arithmetic for the popover. PopoverPlacement::place turns a popover size,
 * the tray icon's rectangle or the pointer, and a screen into a frame and the edge it hangs from.
 * TopAnchor then refits that frame to a new content height while keeping the anchored edge still.
 * The expected rectangles in each row are worked out by hand from the screens below.
 */
#include "UI/MenuBar/PopoverPlacement.h"
#include "UI/MenuBar/TopAnchor.h"

#include <gtest/gtest.h>

namespace {

using PopoverPlacement::Edge;
using PopoverPlacement::Placement;
using PopoverPlacement::Screen;

// Each Screen pairs the full geometry with the available area; the panel is the strip the second
// rectangle leaves out, here 24 px at the top.
const Screen topPanel{QRect(0, 0, 1920, 1080), QRect(0, 24, 1920, 1056)};
const Screen bottomPanel{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
const Screen leftPanel{QRect(0, 0, 1920, 1080), QRect(48, 0, 1872, 1080)};
const Screen noPanel{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};
const Screen small{QRect(0, 0, 800, 600), QRect(0, 24, 800, 576)};
const QSize size(380, 300);

struct PlaceCase {
    const char* name;
    Screen screen;
    // Both an empty QRect and nullopt are used for an icon without geometry; with hasTray true,
    // the pointer then decides the place.
    std::optional<QRect> icon;
    QPoint pointer;
    // With hasTray false the pointer is ignored and the frame goes to the top right of the
    // available area: x 1920 − 380 = 1540, y 24.
    bool hasTray;
    Placement expected;
};

class PlacementTable : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlacementTable, OpensAtTheTrayInsideTheScreen)
{
    const PlaceCase& row = GetParam();
    EXPECT_EQ(PopoverPlacement::place(size, row.icon, row.pointer, row.hasTray, row.screen), row.expected);
}

// Under an icon the top is bottom() + 1 + 4 (23 + 1 + 4 = 28). Over the pointer it is y − 4 − 300
// (1075 gives 771). A frame that would leave the available area is pushed back in: centre 1901 −
// 190 = 1711 overruns 1920 and becomes 1540, and the bottom-panel frame ends at 1040 − 300 = 740.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlacementTable,
    testing::Values(
        // Icon 1000..1023 wide: centre 1011 (QRect's centre of an even width rounds down).
        PlaceCase{"UnderATopPanelIcon", topPanel, QRect(1000, 0, 24, 24), {}, true, {QRect(821, 28, 380, 300), Edge::top}},
        PlaceCase{"AboveABottomPanelIcon", bottomPanel, QRect(1000, 1048, 24, 24), {}, true,
                  {QRect(821, 740, 380, 300), Edge::bottom}},
        PlaceCase{"BesideALeftPanelIcon", leftPanel, QRect(12, 500, 24, 24), {}, true, {QRect(48, 500, 380, 300), Edge::top}},
        PlaceCase{"ClampedAtTheRightEdge", topPanel, QRect(1890, 0, 24, 24), {}, true, {QRect(1540, 28, 380, 300), Edge::top}},
        // A StatusNotifierItem host gives no geometry: the pointer, near the top, stands in.
        PlaceCase{"AtThePointer", noPanel, QRect(), QPoint(1500, 10), true, {QRect(1310, 15, 380, 300), Edge::top}},
        PlaceCase{"AtThePointerNearTheBottom", noPanel, std::nullopt, QPoint(600, 1075), true,
                  {QRect(410, 1071 - 300, 380, 300), Edge::bottom}},
        PlaceCase{"NoTrayHost", topPanel, std::nullopt, QPoint(5, 5), false, {QRect(1540, 24, 380, 300), Edge::top}},
        PlaceCase{"SmallScreen", small, QRect(780, 0, 20, 24), {}, true, {QRect(420, 28, 380, 300), Edge::top}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FitCase {
    const char* name;
    Placement placed;
    QRect available;
    double height;
    // nullopt means nothing needs to change: the rounded height already matches the current frame,
    // or the height is zero.
    std::optional<QRect> expected;
    // The window's frame as it reads at the fit; the placed one when absent.
    std::optional<QRect> current = std::nullopt;
};

class FitTable : public testing::TestWithParam<FitCase> {};

TEST_P(FitTable, KeepsTheEdgeNearestThePanel)
{
    const FitCase& row = GetParam();
    // fit rounds the height up (419.2 gives 420) and keeps the anchored edge: the bottom row keeps
    // 1040, so 1040 − 420 = 620. It clips to the available area (600 − 28 = 572) and positions
    // from the placed frame, not the current one.
    EXPECT_EQ(TopAnchor(row.placed, row.available).fit(row.height, row.current.value_or(row.placed.frame)),
              row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FitTable,
    testing::Values(
        FitCase{"TopKeptGrowing", {QRect(821, 28, 380, 300), Edge::top}, topPanel.available, 420, QRect(821, 28, 380, 420)},
        FitCase{"TopKeptShrinking", {QRect(821, 28, 380, 300), Edge::top}, topPanel.available, 120, QRect(821, 28, 380, 120)},
        FitCase{"BottomKept", {QRect(821, 740, 380, 300), Edge::bottom}, bottomPanel.available, 420, QRect(821, 620, 380, 420)},
        FitCase{"RoundedUp", {QRect(821, 28, 380, 300), Edge::top}, topPanel.available, 419.2, QRect(821, 28, 380, 420)},
        FitCase{"AlreadyRight", {QRect(821, 28, 380, 420), Edge::top}, topPanel.available, 419.2, std::nullopt},
        FitCase{"NoHeight", {QRect(821, 28, 380, 300), Edge::top}, topPanel.available, 0, std::nullopt},
        FitCase{"ASmallScreen", {QRect(420, 28, 380, 300), Edge::top}, small.available, 900, QRect(420, 28, 380, 572)},
        // Right after the map, while the window manager frames the window, its position reads as the
        // frame's inside: the fit puts it back where it was placed, not at that x.
        FitCase{"AFrameReadWhileItIsFramedAboveABottomPanel", {QRect(1220, 729, 380, 239), Edge::bottom},
                QRect(0, 0, 1600, 968), 239, QRect(1220, 729, 380, 239), QRect(0, 0, 380, 239)},
        FitCase{"AFrameReadWhileItIsFramedGrowingUnderATopPanel", {QRect(821, 28, 380, 300), Edge::top},
                topPanel.available, 420, QRect(821, 28, 380, 420), QRect(0, 0, 380, 300)}),
    [](const auto& info) { return std::string(info.param.name); });

// On a 600 px screen the list gives up height, so the footer stays on the screen.
TEST(TopAnchor, ListLimitShrinksToTheScreen)
{
    // The limit is the room from the anchored edge to the far side of the available area, minus
    // the argument: 600 − 28 − 200 = 372 and 600 − 200 = 400. The large screen has 852 of room yet
    // gives 540, so a ceiling applies there.
    EXPECT_EQ(TopAnchor({QRect(821, 28, 380, 300), Edge::top}, topPanel.available).listHeightLimit(200), 540);
    EXPECT_EQ(TopAnchor({QRect(420, 28, 380, 300), Edge::top}, small.available).listHeightLimit(200), 372);
    EXPECT_EQ(TopAnchor({QRect(0, 400, 380, 200), Edge::bottom}, QRect(0, 0, 800, 600)).listHeightLimit(200), 400);
}

} // namespace
