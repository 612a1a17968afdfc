/*
 * Registers four banner scenes, each a BannerWindow over a CodeCard inside a SceneHolder painted
 * in a dark or light desktop colour. The holder owns the SceneModel and the card, so both live as
 * long as the returned widget, and the window is made a child of the holder.
 */
#include "SceneModel.h"
#include "SceneRegistry.h"

#include "UI/Banner/BannerCard.h"
#include "UI/Banner/BannerWindow.h"
#include "UI/CodeCard/CodeCard.h"
#include "UI/CodeCard/CodeCardWidget.h"

namespace {

enum class Shown { code, warning, hovered, locked };

// The banner's window drawn over a desktop-coloured backdrop, as it stands in the screen's corner.
std::unique_ptr<QWidget> banner(const SceneContext& context, Shown shown)
{
    auto holder = std::make_unique<SceneHolder>();
    QPalette behind = context.palette;
    behind.setColor(QPalette::Window, context.dark ? QColor(16, 16, 18) : QColor(190, 196, 206));
    holder->setPalette(behind);
    SceneModel& scene = holder->own(std::make_unique<SceneModel>(context.now));
    // Only the locked scene skips the unlock, leaving the model as SceneModel builds it.
    if (shown != Shown::locked) {
        scene.unlock();
    }
    using O = CodeItem::Origin;
    // The warning scene alone builds a mail item with a link; the other scenes share one messages
    // item.
    const CodeItem item = shown == Shown::warning
                              ? scene.item(O::mail, "", "https://acme-login.example.net/verify", "acme.example", 5, 1800)
                              : scene.item(O::messages, "482913", nullptr, std::nullopt, 5);
    CodeCard& card = holder->own(std::make_unique<CodeCard>(item, CodeCard::Style::banner, *scene.model));
    auto* window = new BannerWindow(card, &scene.icons, &scene.badges);
    // Qt::Widget turns the window into a plain child of the holder, so it draws inside the scene
    // instead of as its own top-level window.
    window->setParent(holder.get(), Qt::Widget);
    window->setPalette(context.palette);
    if (shown == Shown::hovered) {
        card.setHoveringCard(true);
        card.setHoveringCode(true);
    }
    // Sized to its contents and pinned at the holder's corner, so the scene's fixed size frames
    // it.
    window->adjustSize();
    window->move(0, 0);
    return holder;
}

const SceneRegistry::Registrar scenes{
    {"banner-code", {BannerCard::windowWidth, 210}, [](const SceneContext& c) { return banner(c, Shown::code); }},
    {"banner-link-warning", {BannerCard::windowWidth, 250}, [](const SceneContext& c) { return banner(c, Shown::warning); }},
    {"banner-hovered", {BannerCard::windowWidth, 210}, [](const SceneContext& c) { return banner(c, Shown::hovered); }},
    {"banner-locked", {BannerCard::windowWidth, 210}, [](const SceneContext& c) { return banner(c, Shown::locked); }},
};

} // namespace
