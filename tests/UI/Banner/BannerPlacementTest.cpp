/*
 * Checks where the banner's 380 × 200 window goes. It goes to the top right corner of the
 * available area of the screen under the pointer, or of the primary when the pointer is on no
 * screen. It gets no place when neither exists. The expected x is the available area's right edge
 * less the width, and the y is two pixels above the area's top.
 */
#include "UI/Banner/BannerPlacement.h"

#include <gtest/gtest.h>

namespace {

using Screen = BannerPlacement::Screen;

struct PlacementCase {
    const char* name;
    std::vector<Screen> screens;
    // Index into screens, used only when the pointer lies on none of them.
    std::optional<std::size_t> primary;
    QPoint pointer;
    std::optional<QPoint> origin; // of a 380 × 200 window
};

// A 1920 × 1080 screen with a 32 px panel at the top, and to its right a smaller 1280 × 1024 one
// with a panel along its right edge.
const Screen kLeft{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}};
const Screen kRight{{1920, 0, 1280, 1024}, {1920, 0, 1232, 1024}};

// Traced for OneScreen: kLeft's available area ends at x 1920 and starts at y 32, so the origin is
// (1920 - 380, 32 - 2) = (1540, 30).
const PlacementCase kPlacementCases[] = {
    {"OneScreen", {kLeft}, 0, {100, 100}, QPoint(1920 - 380, 30)},
    {"PointerOnTheSecond", {kLeft, kRight}, 0, {2500, 900}, QPoint(1920 + 1232 - 380, -2)},
    {"PointerOnTheFirst", {kLeft, kRight}, 1, {10, 1079}, QPoint(1920 - 380, 30)},
    {"PointerOutsideEveryScreenGoesToThePrimary", {kLeft, kRight}, 1, {2500, 1050}, QPoint(1920 + 1232 - 380, -2)},
    {"NoScreen", {}, std::nullopt, {0, 0}, std::nullopt},
    {"NoPrimaryAndThePointerElsewhere", {kLeft}, std::nullopt, {-5, -5}, std::nullopt},
};

class BannerPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(BannerPlacementTest, TopRightOfTheScreenUnderThePointer)
{
    const PlacementCase& c = GetParam();
    const std::optional<QPoint> origin = BannerPlacement::origin(c.screens, c.primary, c.pointer, QSize(380, 200));
    ASSERT_EQ(origin.has_value(), c.origin.has_value());
    if (origin) {
        EXPECT_EQ(*origin, *c.origin);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, BannerPlacementTest, testing::ValuesIn(kPlacementCases),
                         [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

} // namespace
