/*
 * Builds the gallery scenes for the code card, one per way the card can look. Each registry entry
 * pairs a scene name and size with a lambda that calls card() with one Shown value. card() gives a
 * SceneHolder ownership of a SceneModel made at the context's time and of a menu-style CodeCard
 * presenter. It unlocks the scene unless the value is a locked one and picks the item for that
 * value. It then lays a CodeCardWidget over the presenter, so the returned holder keeps everything
 * the widget points at alive.
 */
#include "SceneModel.h"
#include "SceneRegistry.h"

#include "UI/CodeCard/CodeCard.h"
#include "UI/CodeCard/CodeCardWidget.h"

#include <QVBoxLayout>

namespace {

enum class Shown { code, locked, copied, linkOnly, linkOnlyLocked, crossDomain, expired, blurred, longSender, longDomain, testItem };

std::unique_ptr<QWidget> card(const SceneContext& context, Shown shown)
{
    auto holder = std::make_unique<SceneHolder>();
    SceneModel& scene = holder->own(std::make_unique<SceneModel>(context.now));
    using O = CodeItem::Origin;
    // Only these two values keep the scene locked; every other value unlocks it before the item is
    // made.
    const bool locked = shown == Shown::locked || shown == Shown::linkOnlyLocked;
    if (!locked) {
        scene.unlock();
    }
    // The blur preference goes on the scene's defaults before the presenter is built.
    if (shown == Shown::blurred) {
        scene.defaults.set(Prefs::Key::blurCodes, true);
    }
    // The two trailing numbers in the link cases are passed through to the scene's item factory
    // unchanged.
    CodeItem item;
    switch (shown) {
    case Shown::linkOnly:
    case Shown::linkOnlyLocked:
        item = scene.item(O::mail, "", "https://login.acme.example/magic/sign-in?token=8f2c61d0b7",
                          "acme.example", 42, 1800);
        break;
    // The link's host differs from the "acme.example" domain, which is why this scene is
    // registered at the taller kWarned size.
    case Shown::crossDomain:
        item = scene.item(O::mail, "", "https://acme-login.example.net/verify/account", "acme.example", 42,
                          1800);
        break;
    case Shown::expired:
        item = scene.item(O::messages, "482913", nullptr, std::nullopt, 720);
        break;
    case Shown::longSender:
        item = scene.item(O::mail, "482913", nullptr, std::nullopt);
        item.service = QStringLiteral("Northwind Traders Customer Security Operations Team");
        item.sourceLabel = QStringLiteral("security-operations@northwind-traders.example");
        break;
    case Shown::longDomain:
        item = scene.item(O::mail, "", "https://login.northwind-traders-customer-security.example/verify",
                          "northwind-traders-customer-security.example", 42, 1800);
        break;
    case Shown::testItem:
        item = scene.item(O::test, "482913", nullptr, std::nullopt);
        item.service = QStringLiteral("Varnolet");
        break;
    // Covers code, locked, copied and blurred: a messages item with the code "482913" and no link.
    default:
        item = scene.item(O::messages, "482913", nullptr, std::nullopt);
        break;
    }
    // The holder owns the presenter, so the presenter outlives the widget that holds a reference
    // to it.
    CodeCard& presenter = holder->own(std::make_unique<CodeCard>(item, CodeCard::Style::menu, *scene.model));
    // Copying after construction leaves the card in its Copied state for the scene.
    if (shown == Shown::copied) {
        presenter.copy();
    }
    // The layout is parented to the holder, so Qt gives the holder ownership of the layout and of
    // the card widget.
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The widget also takes pointers to the scene's icons and badges, which the holder keeps alive
    // through the scene it owns.
    layout->addWidget(new CodeCardWidget(presenter, nullptr, &scene.icons, &scene.badges));
    // The stretch holds the card at the top when the scene is taller than the card.
    layout->addStretch();
    return holder;
}

const QSize kCard{380, 186};
// 40 pixels taller than kCard, leaving room for the cross-domain warning.
const QSize kWarned{380, 226};

// A namespace-scope registrar, so every scene is registered during static initialisation.
const SceneRegistry::Registrar scenes{
    {"card-code", kCard,
     [](const SceneContext& c) {
         return card(c, Shown::code);
     }},
    {"card-locked", kCard,
     [](const SceneContext& c) {
         return card(c, Shown::locked);
     }},
    {"card-copied", kCard,
     [](const SceneContext& c) {
         return card(c, Shown::copied);
     }},
    {"card-link-only", kCard,
     [](const SceneContext& c) {
         return card(c, Shown::linkOnly);
     }},
    {"card-link-only-locked", kCard,
     [](const SceneContext& c) {
         return card(c, Shown::linkOnlyLocked);
     }},
    {"card-cross-domain", kWarned,
     [](const SceneContext& c) {
         return card(c, Shown::crossDomain);
     }},
    {"card-expired", kCard,
     [](const SceneContext& c) {
         return card(c, Shown::expired);
     }},
    {"card-blurred", kCard,
     [](const SceneContext& c) {
         return card(c, Shown::blurred);
     }},
    // A 51-character sender and a long origination, each elided on its line.
    {"card-long-sender", kCard,
     [](const SceneContext& c) {
         return card(c, Shown::longSender);
     }},
    // A long link domain, shrunk to 0.6 and then cut.
    {"card-long-domain", kCard,
     [](const SceneContext& c) {
         return card(c, Shown::longDomain);
     }},
    // The application's own tile, 1.2 × over the header.
    {"card-test-item", kCard,
     [](const SceneContext& c) {
         return card(c, Shown::testItem);
     }},
};

} // namespace
