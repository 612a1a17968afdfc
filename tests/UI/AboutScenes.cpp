/*
 * Registers an "about" scene that builds an AboutDialog and hands it to the scene at 270 × 250.
 */
#include "SceneRegistry.h"

#include "UI/AboutDialog.h"

namespace {

const SceneRegistry::Registrar scenes{
    {QStringLiteral("about"), QSize(270, 250),
     [](const SceneContext&) {
         auto dialog = std::make_unique<AboutDialog>();
         dialog->setAttribute(Qt::WA_DeleteOnClose, false); // the scene owns it
         return std::unique_ptr<QWidget>(std::move(dialog));
     }},
};

} // namespace
