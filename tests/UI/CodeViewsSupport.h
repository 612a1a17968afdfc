#pragma once

// Items for the tests of the code card, the rows, the item menu and the banner, all made at the
// fixture's clock (ModelTest::kStart), and the model fixture with a vault login imported.

#include "AppModelFixture.h"

#include <VarnoletCore/URL.h>

namespace CodeViews {

using namespace ModelTest;

inline std::optional<VarnoletCore::URL> url(const char* text)
{
    return VarnoletCore::URL::parse(text);
}

// A caught item received `agoSecs` before kStart and valid for `validSecs`.
inline CodeItem makeItem(CodeItem::Origin origin, QString code, std::optional<VarnoletCore::URL> link,
                     std::optional<QString> domain = std::nullopt, double agoSecs = 30, double validSecs = 600)
{
    CodeItem made;
    made.id = QUuid::createUuid();
    made.origin = origin;
    made.code = std::move(code);
    made.link = std::move(link);
    made.service = QStringLiteral("Acme");
    made.sourceLabel = origin == CodeItem::Origin::mail ? QStringLiteral("Work Mail") : QStringLiteral("Messages");
    made.sourceKey = origin == CodeItem::Origin::mail ? QStringLiteral("acct") : QStringLiteral("messages");
    made.accountLabel = made.sourceLabel;
    made.sender = origin == CodeItem::Origin::mail ? QStringLiteral("login@acme.example") : QStringLiteral("+15550100");
    made.preview = QStringLiteral("Acme: your code is here");
    made.snippet = QStringLiteral("Your Acme code is 482913. Do not share it.");
    made.received = kStart.addMSecs(qint64(-agoSecs * 1000));
    made.expires = made.received.addMSecs(qint64(validSecs * 1000));
    made.domain = std::move(domain);
    made.dismissKey = made.id.toString();
    return made;
}

class CodeViewsFixture : public ModelFixture {
public:
    CodeViewsFixture()
    {
        Prefs::registerDefaults(defaults);
        saved = {login("4d9a3f0e-0000-4000-8000-000000000001")};
        saved[0].name = "GitHub";
        saved[0].username = "octo";
    }

    // The vault login as an item at the clock now (needs an unlock first).
    CodeItem vaultItem()
    {
        const std::vector<CodeItem> logins = m().vaultItems();
        EXPECT_EQ(logins.size(), 1u);
        return logins.empty() ? CodeItem() : logins.front();
    }

    // Moves the model's clock and its published now() together.
    void advance(qint64 msecs)
    {
        clock.advance(msecs);
        m().tick();
    }
};

} // namespace CodeViews
