/*
 * Registers four scenes of the item menu, each making a SceneModel owned by a SceneHolder,
 * choosing a messages, mail or vault item, and laying a rebuilt CodeMenuWidget at the top of the
 * holder. The locked scene makes its item while the session is unlocked, then locks it, so the
 * menu is built for a locked vault.
 */
#include "SceneModel.h"
#include "SceneRegistry.h"

#include "UI/MenuBar/CodeMenuWidget.h"

#include <QVBoxLayout>

namespace {

enum class Shown { messagesCode, mailCodeAndLink, vault, locked };

std::unique_ptr<QWidget> menu(const SceneContext& context, Shown shown)
{
    auto holder = std::make_unique<SceneHolder>();
    SceneModel& scene = holder->own(std::make_unique<SceneModel>(context.now));
    if (shown != Shown::locked) {
        scene.unlock();
    }
    using O = CodeItem::Origin;
    CodeItem item = shown == Shown::mailCodeAndLink ? scene.item(O::mail, "482913", "https://acme.example/login")
                    : shown == Shown::vault         ? (scene.unlock(), scene.vaultItem())
                                                    : scene.item(O::messages, "482913");
    if (shown == Shown::locked) {
        scene.session.lock();
    }
    if (shown == Shown::messagesCode) {
        // An ampersand and an apostrophe in the sender show how such characters read in the menu.
        item.sender = QStringLiteral("Tom & Jerry's Bank");
    }
    // The lambda holds a copy of the item and a reference to the scene model, which the holder
    // owns for the scene's life; it builds a new CodeMenu on each rebuild.
    auto* widget = new CodeMenuWidget(*scene.model, [item, &scene] { return CodeMenu(item, *scene.model); });
    widget->rebuild();
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->adjustSize();
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(widget);
    layout->addStretch();
    // Made a plain child rather than a window, so the layout places it inside the holder, 10
    // pixels in.
    widget->setWindowFlags(Qt::Widget);
    return holder;
}

const SceneRegistry::Registrar scenes{
    {"item-menu-messages-code", {300, 250}, [](const SceneContext& c) { return menu(c, Shown::messagesCode); }},
    {"item-menu-mail-code-and-link", {300, 290}, [](const SceneContext& c) { return menu(c, Shown::mailCodeAndLink); }},
    {"item-menu-vault-login", {300, 90}, [](const SceneContext& c) { return menu(c, Shown::vault); }},
    {"item-menu-locked", {300, 60}, [](const SceneContext& c) { return menu(c, Shown::locked); }},
};

} // namespace
