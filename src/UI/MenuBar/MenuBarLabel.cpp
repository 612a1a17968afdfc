/*
 * Derives the tray's label state from the model and passes it on only when it differs. label()
 * reads the preferences, the lock state, the newest code and the source statuses. The constructor
 * stores the first result without emitting anything. update() runs on every model change, compares
 * the fresh label with the stored one, and emits iconChanged only when a corner flag moved and
 * toolTipChanged only when the composed tip text differs.
 */
#include "UI/MenuBar/MenuBarLabel.h"

#include "Model/AppModel.h"
#include "Values/Prefs.h"
#include "UI/Components/AppBrand.h"
#include "UI/Components/GroupedCode.h"

namespace {

namespace Text {
const QString locked = QStringLiteral("Locked");
const QString attention = QStringLiteral("A source needs attention");
} // namespace Text

} // namespace

QString MenuBarLabel::Label::toolTip() const
{
    QString text = AppBrand::name();
    if (code) {
        text += QLatin1Char('\n') + *code;
    }
    if (lock) {
        text += QLatin1Char('\n') + Text::locked;
    }
    if (warning) {
        text += QLatin1Char('\n') + Text::attention;
    }
    return text;
}

MenuBarLabel::MenuBarLabel(AppModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_current(label(model))
{
    connect(&m_model, &AppModel::changed, this, &MenuBarLabel::update);
}

MenuBarLabel::Label MenuBarLabel::label(const AppModel& model)
{
    Label label;
    const Defaults& defaults = model.defaults();
    const bool unlocked = model.vaultSession().isUnlocked();
    const std::optional<CodeItem> latestCode = model.latestCode();
    // Every condition must hold for the code to show; for example, a code received 179 s before
    // now gives 179000 < 180000 and is shown, while one received 180 s before now is not.
    if (defaults.boolValue(Prefs::Key::codeInMenuBar) && !defaults.boolValue(Prefs::Key::blurCodes) && unlocked &&
        latestCode && !latestCode->used && latestCode->received.msecsTo(model.now()) < codeSecs * 1000) {
        label.code = groupedCode(latestCode->code, false);
    } else if (!unlocked && model.latest()) {
        label.lock = true;
    }
    for (const AppModel::Source& source : model.sources()) {
        const SourceStatus::Case kind = source.status.kind();
        // The first source in attention or failed is enough, since the warning is a single flag
        // however many sources fail.
        if (kind == SourceStatus::Case::attention || kind == SourceStatus::Case::failed) {
            label.warning = true;
            break;
        }
    }
    return label;
}

void MenuBarLabel::update()
{
    const Label next = label(m_model);
    if (next == m_current) {
        return;
    }
    // A code appearing or expiring changes only the tip text, so the icon signal stays quiet then.
    const bool icon = next.lock != m_current.lock || next.warning != m_current.warning;
    const bool tip = next.toolTip() != m_current.toolTip();
    m_current = next;
    if (icon) {
        emit iconChanged(m_current.lock, m_current.warning);
    }
    if (tip) {
        emit toolTipChanged(m_current.toolTip());
    }
}
