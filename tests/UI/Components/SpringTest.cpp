#include "UI/Components/Spring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct SpringCase {
    const char* name;
    double response;
    double damping;
    double mostOvershoot; // how far past 1 the spring may swing
    double settlesBefore; // seconds
};

class SpringTest : public testing::TestWithParam<SpringCase> {};

// From rest at 0 to 1: the swing past 1 follows the damping (a critically damped spring never
// passes 1), and the settling time is where it really stays within the tolerance.
TEST_P(SpringTest, StartsAtRestSwingsAsDampedAndSettles)
{
    const SpringCase& c = GetParam();
    const Spring spring(c.response, c.damping);
    EXPECT_EQ(spring.progress(0), 0);
    EXPECT_EQ(spring.progress(-1), 0);
    EXPECT_NEAR(spring.progress(0.0005), 0, 0.01) << "it starts without a jump";

    double most = 0;
    for (double t = 0; t < 2; t += 0.0005) {
        most = std::max(most, spring.progress(t));
    }
    EXPECT_LE(most, 1 + c.mostOvershoot);
    EXPECT_GT(most, 0.999);

    const double settled = spring.settlingSeconds();
    EXPECT_LT(settled, c.settlesBefore);
    for (double t = settled; t < settled + 1; t += 0.001) {
        ASSERT_NEAR(spring.progress(t), 1, 0.001) << "at " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Springs, SpringTest,
    testing::Values(
        // The popover's selection: about half a per cent past its row at the swing.
        SpringCase{"selection", 0.18, 0.85, 0.01, 0.3}, SpringCase{"critical", 0.3, 1.0, 1e-9, 0.6},
        SpringCase{"overdamped", 0.3, 1.5, 1e-9, 1.5}, SpringCase{"bouncy", 0.5, 0.3, 0.4, 2.5}),
    [](const testing::TestParamInfo<SpringCase>& info) { return std::string(info.param.name); });

TEST(SpringTest, ASlowerResponseTakesLonger)
{
    const Spring quick(0.18, 0.85);
    const Spring slow(0.36, 0.85);
    EXPECT_GT(quick.progress(0.05), slow.progress(0.05));
    EXPECT_NEAR(slow.settlingSeconds(), 2 * quick.settlingSeconds(), 0.01);
}

} // namespace
