/*
 * Registers Bitwarden sheet scenes, one for each state the sheet can show: reading, no client,
 * signed out, locked, session paste, review, up to date and error. Each factory writes the
 * presenter's fields directly, such as status, pending codes, password, error or flags, and then
 * renders once. Most scenes share the locked shared sheet model. The two unlocked review scenes
 * build their own SceneModel inside a holder widget and unlock it, so the other scenes stay
 * locked.
 */
#include "SceneModel.h"
#include "SheetSceneModel.h"
#include "SceneRegistry.h"

#include "UI/Settings/BitwardenSheetWidget.h"

#include <QVBoxLayout>

namespace {

// A status with no version stands for no client found. Leaving email empty suits the signed-out
// scenes.
BitwardenCLI::Status status(std::optional<QString> version, QString state, std::optional<QString> email = {})
{
    BitwardenCLI::Status s;
    s.version = std::move(version);
    s.state = std::move(state);
    s.email = std::move(email);
    return s;
}

VarnoletCore::VaultCode code(std::string id, std::string name, std::optional<std::string> user, std::string secret)
{
    // The fourth VaultCode field is left std::nullopt in every code built here.
    return {std::move(id), std::move(name), std::move(user), std::nullopt, std::move(secret)};
}

std::unique_ptr<QWidget> sheet(const std::function<void(BitwardenSheet&)>& setUp)
{
    auto widget = std::make_unique<BitwardenSheetWidget>(SheetSceneModel::shared().m(), nullptr, false);
    widget->setWindowFlags(Qt::Widget);
    // The presenter is filled before render, so the single render shows the prepared state.
    setUp(widget->presenter());
    widget->render();
    return widget;
}

// The review as the user meets it, with the session unlocked: a model of its own, so the other
// sheet scenes keep theirs locked.
std::unique_ptr<QWidget> unlockedReview(const SceneContext& context, const std::function<void(BitwardenSheet&)>& setUp)
{
    // The holder owns the SceneModel, so the unlocked model lives exactly as long as the returned
    // widget.
    auto holder = std::make_unique<SceneHolder>();
    SceneModel& scene = holder->own(std::make_unique<SceneModel>(context.now));
    scene.unlock();
    // Parented to the holder, so returning the holder hands over the sheet with it.
    auto* widget = new BitwardenSheetWidget(*scene.model, holder.get(), false);
    widget->setWindowFlags(Qt::Widget);
    setUp(widget->presenter());
    widget->render();
    // A zero-margin layout lets the sheet fill the holder edge to edge.
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget);
    return holder;
}

const QString version = QStringLiteral("2024.12.0");

void review(BitwardenSheet& s)
{
    s.status = status(version, QStringLiteral("unlocked"), QStringLiteral("ann@example.com"));
    // The list mixes codes with and without a username, and one name contains tag characters.
    s.pending = std::vector{code("1", "GitHub", std::string("ann"), "JBSWY3DPEHPK3PXP"),
                            code("2", "Acme <b>Cloud</b>", std::nullopt, "JBSWY3DPEHPK3PXQ"),
                            code("3", "Mail", std::string("ann@example.com"), "JBSWY3DPEHPK3PXR")};
    s.importGeneration = 0;
}

// A first import of a large vault: the list scrolls, a long name ends in "…".
void longReview(BitwardenSheet& s)
{
    s.status = status(version, QStringLiteral("unlocked"), QStringLiteral("ann@example.com"));
    std::vector<VarnoletCore::VaultCode> codes;
    for (int n = 1; n <= 400; ++n)
        codes.push_back(code(std::to_string(n), "Site " + std::to_string(n),
                             n % 3 ? std::optional<std::string>("user" + std::to_string(n) + "@mail.example") : std::nullopt,
                             "JBSWY3DPEHPK3PXP"));
    // Index 1 is "Site 2", renamed to a name long enough to be elided.
    codes[1].name = "Northwind Traders Customer Support Portal for the Europe, Middle East and Africa region";
    s.pending = std::move(codes);
    s.importGeneration = 0;
}

const SceneRegistry::Registrar scenes{
    {QStringLiteral("bitwarden-reading"), QSize(500, 300), [](const SceneContext&) { return sheet([](auto&) {}); }},
    {QStringLiteral("bitwarden-no-cli"), QSize(500, 340),
     [](const SceneContext&) {
         // No version together with the unauthenticated state is the no-client scene.
         return sheet([](BitwardenSheet& s) { s.status = status(std::nullopt, BitwardenSheet::unauthenticated); });
     }},
    {QStringLiteral("bitwarden-signed-out"), QSize(500, 400),
     [](const SceneContext&) {
         return sheet([](BitwardenSheet& s) { s.status = status(version, BitwardenSheet::unauthenticated); });
     }},
    {QStringLiteral("bitwarden-unlock-password"), QSize(500, 470),
     [](const SceneContext&) {
         return sheet([](BitwardenSheet& s) {
             s.status = status(version, QStringLiteral("locked"), QStringLiteral("ann@example.com"));
             s.password = QStringLiteral("not shown");
         });
     }},
    {QStringLiteral("bitwarden-unlock-session"), QSize(500, 470),
     [](const SceneContext&) {
         return sheet([](BitwardenSheet& s) {
             s.status = status(version, QStringLiteral("unlocked"), QStringLiteral("ann@example.com"));
             s.pasteSession = true;
         });
     }},
    {QStringLiteral("bitwarden-review"), QSize(500, 345), [](const SceneContext&) { return sheet(review); }},
    {QStringLiteral("bitwarden-review-unlocked"), QSize(500, 405),
     [](const SceneContext& context) { return unlockedReview(context, review); }},
    {QStringLiteral("bitwarden-review-long"), QSize(500, 460),
     [](const SceneContext& context) { return unlockedReview(context, longReview); }},
    {QStringLiteral("bitwarden-up-to-date"), QSize(500, 320),
     [](const SceneContext&) {
         return sheet([](BitwardenSheet& s) {
             s.status = status(version, QStringLiteral("unlocked"));
             // An empty vector, not std::nullopt, marks the vault as already up to date rather
             // than awaiting a review.
             s.pending = std::vector<VarnoletCore::VaultCode>{};
         });
     }},
    {QStringLiteral("bitwarden-error"), QSize(500, 500),
     [](const SceneContext&) {
         return sheet([](BitwardenSheet& s) {
             s.status = status(version, QStringLiteral("locked"), QStringLiteral("ann@example.com"));
             s.error = QStringLiteral("Invalid master password.");
         });
     }},
};

} // namespace
