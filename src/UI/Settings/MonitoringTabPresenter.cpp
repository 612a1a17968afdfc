/*
 * Supplies the Monitoring tab's three switches and their texts, and forwards switch changes to the
 * model. The unlock-methods wording lives in a shared Methods block. refreshUnlockMethods() starts
 * a coroutine that holds only a weak reference to that block, so an answer updates the text and
 * fires changed only while the presenter exists.
 */
#include "MonitoringTabPresenter.h"

#include "Model/AppModel.h"
#include "Values/Prefs.h"

// The unlock-methods text is spliced into the middle of a sentence: "your password" gives "...
// Unlock with your password to reveal or copy codes."
QString MonitoringTabPresenter::Text::verificationCodesInfo(const QString& unlockMethods)
{
    return QStringLiteral(
               "Catch one-time codes from Messages and mail. Choose accounts in Sources. Turning this "
               "off pauses Messages; mail continues if Sign-In Links is on. Re-enabling re-reads "
               "recent history. Unlock with ") +
           unlockMethods + QStringLiteral(" to reveal or copy codes.");
}

QString MonitoringTabPresenter::Text::signInLinksInfo()
{
    return QStringLiteral(
        "Catch sign-in and verification links from mail. Links open only when you choose, "
        "after unlocking Varnolet. Mail pauses when both this and Verification Codes are off; "
        "re-enabling re-reads recent history.");
}

QString MonitoringTabPresenter::Text::bitwardenInfo(const QString& unlockMethods)
{
    return QStringLiteral(
               "Generate two-step codes (TOTP) from saved Bitwarden logins. Set up or refresh the "
               "import in Sources. Turning this off hides saved logins without deleting the import. "
               "Unlock with ") +
           unlockMethods + QStringLiteral(" to use codes again.");
}

// The text reads "your password" until the first answer arrives. The inner callback forwards to
// the public changed only when one is set, so changed can be assigned after construction.
MonitoringTabPresenter::MonitoringTabPresenter(AppModel& model)
    : m_model(model), m_methods(std::make_shared<Methods>(Methods{Text::passwordOnly(), {}}))
{
    m_methods->changed = [this] {
        if (changed) {
            changed();
        }
    };
}

MonitoringTabPresenter::~MonitoringTabPresenter()
{
    // A question still open finds no presenter when it is answered.
    m_methods.reset();
}

const QString& MonitoringTabPresenter::unlockMethods() const
{
    return m_methods->text;
}

void MonitoringTabPresenter::refreshUnlockMethods()
{
    // Finished tasks are dropped first, so repeated shows do not grow the list without bound;
    // unfinished tasks stay held.
    std::erase_if(m_questions, [](const QCoro::Task<void>& task) { return task.isReady(); });
    m_questions.push_back(ask(m_model.unlockMethods(), m_methods));
}

QCoro::Task<void> MonitoringTabPresenter::ask(QCoro::Task<QString> question, std::weak_ptr<Methods> methods)
{
    const QString text = co_await question;
    if (const std::shared_ptr<Methods> held = methods.lock()) {
        // An answer equal to the current text changes nothing and fires no callback, which avoids
        // a needless refresh.
        if (held->text != text) {
            held->text = text;
            if (held->changed) {
                held->changed();
            }
        }
    }
}

std::vector<SettingSection> MonitoringTabPresenter::sections() const
{
    const auto row = [this](QLatin1StringView key, const char* symbol, Theme::Fixed tint,
                            const QString& title, std::optional<QString> subtitle, QString info) {
        SettingItem item;
        item.id = key;
        item.row.symbol = QString::fromLatin1(symbol);
        item.row.title = title;
        item.row.subtitle = std::move(subtitle);
        item.row.info = std::move(info);
        item.tint = tint;
        item.control = SettingItem::Control::toggle;
        item.on = m_model.defaults().boolValue(key);
        return item;
    };
    // Both info texts use the latest answer held at this moment; a later answer reaches the view
    // through changed.
    const QString& methods = m_methods->text;
    return {
        {Text::messagesAndMail(),
         {row(Prefs::Key::receivedCodes, "number", Theme::Fixed::blue, Text::verificationCodes(),
              std::nullopt, Text::verificationCodesInfo(methods)),
          row(Prefs::Key::signInLinks, "link", Theme::Fixed::teal, Text::signInLinks(), std::nullopt,
              Text::signInLinksInfo())}},
        {Text::savedLogins(),
         {row(Prefs::Key::bitwardenEnabled, "key.fill", Theme::Fixed::indigo, Text::bitwarden(),
              Text::bitwardenSubtitle(), Text::bitwardenInfo(methods))}},
    };
}

void MonitoringTabPresenter::toggle(const QString& id, bool on)
{
    // Only the three monitoring keys reach the model; any other id is ignored.
    if (id == Prefs::Key::receivedCodes || id == Prefs::Key::signInLinks ||
        id == Prefs::Key::bitwardenEnabled) {
        m_model.setMonitoring(id, on);
    }
}
