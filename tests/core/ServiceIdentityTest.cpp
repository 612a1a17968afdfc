#include <VarnoletCore/ServiceIdentity.h>

#include <gtest/gtest.h>

using VarnoletCore::ServiceIdentity::registrable;

namespace {

struct RegistrableCase {
    const char* name;
    const char* host;
    const char* domain;
};

class Registrable : public testing::TestWithParam<RegistrableCase> {};

TEST_P(Registrable, KeepsTheRegistrableLabels)
{
    EXPECT_EQ(registrable(GetParam().host), GetParam().domain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Registrable,
    testing::Values(RegistrableCase{"LowerCasesAndKeepsTwo", "Mail.Shop.TEST", "shop.test"},
                    RegistrableCase{"CommonSecondLevelKeepsThree", "a.b.shop.co.test", "shop.co.test"},
                    RegistrableCase{"ComSecondLevel", "login.shop.com.test", "shop.com.test"},
                    RegistrableCase{"TwoLabelsWhole", "shop.test", "shop.test"},
                    RegistrableCase{"SingleLabel", "intranet", "intranet"},
                    RegistrableCase{"NumericAddressWhole", "192.168.1.20", "192.168.1.20"},
                    RegistrableCase{"EmptyLabelsDropped", "shop..test", "shop.test"},
                    RegistrableCase{"TrailingDot", "www.shop.test.", "shop.test"},
                    RegistrableCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

} // namespace
