/*
 * Registers four scenes of the welcome window with the scene registry, each built by welcome()
 * over a SceneModel: a live messages source with hotkeys on, a messages source that needs
 * attention, no messages status with hotkeys off, and the live case on a shorter screen. welcome()
 * sets the model's preferences and source statuses before it creates the view, then fits the view
 * to a screen of the given height, so each scene's size and that height belong together.
 */
#include "SceneModel.h"
#include "SceneRegistry.h"

#include "UI/Components/ScreenFit.h"
#include "UI/Welcome/WelcomeView.h"

namespace {

std::unique_ptr<QWidget> welcome(const SceneContext& context, std::optional<SourceStatus> messages,
                                 bool hotkeys, int availableHeight = WelcomePresenter::height)
{
    auto model = std::make_unique<SceneModel>(context.now);
    model->defaults.set(Prefs::Key::hotkeys, hotkeys);
    if (messages) {
        model->setStatus(QStringLiteral("messages"), *messages);
    }
    model->setStatus(QStringLiteral("applemail"), SourceStatus::off());
    auto view = std::make_unique<WelcomeView>(model->m(), WelcomePresenter::Services{});
    // The screen is 1280 wide and availableHeight tall. By default that is the window's own
    // height, and the low-screen scene passes 672 (720 − 24 − 24).
    ScreenFit::of(*view)->fitTo(QRect(0, 0, 1280, availableHeight));
    // The model leaves its unique_ptr here and is given the view through own(), and the scene
    // returns whatever own() returns.
    return model.release()->own(std::move(view));
}

const QSize windowSize(WelcomePresenter::width, WelcomePresenter::height);
// A 1280 × 720 screen under a 24-pixel panel, the window framed by a 24-pixel title bar.
constexpr int lowScreen = 720 - 24 - 24;

const SceneRegistry::Registrar scenes{
    {QStringLiteral("welcome"), windowSize,
     [](const SceneContext& context) {
         return welcome(context, SourceStatus::live(), true);
     }},
    {QStringLiteral("welcome-database-not-readable"), windowSize,
     [](const SceneContext& context) {
         return welcome(context, SourceStatus::attention(QStringLiteral("Can't open the database")), true);
     }},
    {QStringLiteral("welcome-hotkeys-off"), windowSize,
     [](const SceneContext& context) {
         return welcome(context, std::nullopt, false);
     }},
    {QStringLiteral("welcome-low-screen"), QSize(WelcomePresenter::width, lowScreen),
     [](const SceneContext& context) {
         // Both the scene size and the fitted screen height are lowScreen, so the view is laid out
         // for a screen 672 pixels tall.
         return welcome(context, SourceStatus::live(), true, lowScreen);
     }},
};

} // namespace
