/*
 * Registers three named scenes that each build a column of code rows over one scene model, whose
 * clock is set to the context's time. rows() unlocks the model, sets the blur preference, and for
 * each requested kind builds a CodeItem, wraps it in a CodeRow owned by the holder, and adds a
 * CodeRowWidget for it to a vertical layout. The lock comes only after every row is built, so rows
 * are made and clicked while unlocked. After the loop the second row, if there is one, is
 * selected.
 */
#include "SceneModel.h"
#include "SceneRegistry.h"

#include "UI/MenuBar/CodeRow.h"
#include "UI/MenuBar/CodeRowWidget.h"

#include <QVBoxLayout>

namespace {

// Kinds of row a scene can ask for; code, copied and concealed share one item and differ only in
// what the scene does around them (a click, or the blur flag passed in).
enum class Shown { code, copied, expired, link, pinnedVault, concealed };

std::unique_ptr<QWidget> rows(const SceneContext& context, std::initializer_list<Shown> shown, bool locked = false,
                              bool blur = false)
{
    auto holder = std::make_unique<SceneHolder>();
    SceneModel& scene = holder->own(std::make_unique<SceneModel>(context.now));
    scene.unlock();
    scene.defaults.set(Prefs::Key::blurCodes, blur);
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(2);
    using O = CodeItem::Origin;
    std::vector<CodeRow*> made;
    for (Shown kind : shown) {
        CodeItem item;
        switch (kind) {
        case Shown::code:
        case Shown::copied:
        case Shown::concealed:
            // An empty code with a URL below makes the link row.
            item = scene.item(O::messages, "482913");
            break;
        case Shown::expired:
            item = scene.item(O::messages, "771204", nullptr, std::nullopt, 900);
            item.service = QStringLiteral("Contoso");
            item.preview = QStringLiteral("Your Contoso sign-in code is 771204");
            break;
        case Shown::link:
            item = scene.item(O::mail, "", "https://login.acme.example/magic?token=8f2c61", "acme.example", 240, 1800);
            break;
        case Shown::pinnedVault:
            item = scene.vaultItem();
            // The vault item is pinned before its row exists, so the row starts out pinned.
            scene.model->search().togglePin(item);
            break;
        }
        CodeRow& row = holder->own(std::make_unique<CodeRow>(item, *scene.model));
        if (kind == Shown::copied) {
            // Clicking copies the code, so the row is already in its copied state when the scene
            // is shown.
            row.click();
        }
        made.push_back(&row);
        layout->addWidget(new CodeRowWidget(row, nullptr, &scene.icons, &scene.badges));
    }
    if (locked) {
        scene.session.lock();
    }
    // In the "rows" scene this selects the copied row at index 1, so one scene shows both states
    // side by side.
    if (made.size() > 1) {
        made[1]->setSelected(true);
    }
    layout->addStretch();
    return holder;
}

const SceneRegistry::Registrar scenes{
    {"rows", {380, 330},
     [](const SceneContext& c) {
         return rows(c, {Shown::code, Shown::copied, Shown::expired, Shown::link, Shown::pinnedVault});
     }},
    {"rows-concealed", {380, 140},
     [](const SceneContext& c) { return rows(c, {Shown::concealed, Shown::link}, false, true); }},
    {"rows-locked", {380, 200},
     [](const SceneContext& c) { return rows(c, {Shown::code, Shown::link, Shown::pinnedVault}, true); }},
};

} // namespace
