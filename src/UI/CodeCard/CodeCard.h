#pragma once

#include "UI/Components/ActionButton.h"
#include "UI/Components/CodeText.h"
#include "UI/Components/ExpiryRing.h"
#include "UI/Components/Local.h"
#include "Values/CodeItem.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class AppModel;
class Banner;

// The large card of one item: in the arrival banner (style `banner`) and at the top of the popover
// (style `menu`). Says what the header, the code well, the link warning and the action buttons show,
// from the item, the model's clock and unlock state, the clipboard and the two hover flags; and runs
// the card's two actions behind the unlock gate. The item is replaced in place (setItem) when the
// model publishes a change; changed() tells the widget to read the card again. Main thread.
class CodeCard : public QObject {
    Q_OBJECT
public:
    enum class Style { banner, menu };
    using Clock = std::function<QDateTime()>;

    // Which key an action answers to in style `menu`.
    enum class Shortcut { none, copy, returnKey };

    struct Action {
        ActionButton button;
        QString help;
        bool copies = false; // copy(), else open()
        Shortcut shortcut = Shortcut::none;
        bool operator==(const Action&) const = default;
    };

    // What has the keyboard focus in the card's window, for the menu style's keys.
    enum class TextFocus { none, field, fieldWithSelection };

    static constexpr qreal iconSize = 38;
    static constexpr qreal codeSize = 36;
    static constexpr qreal ringSize = 22;
    // A link's domain shrinks to this scale before it is cut; the link warning takes this many lines.
    static constexpr qreal domainMinimumScale = 0.6;
    static constexpr int warningLines = 2;
    static constexpr std::chrono::milliseconds hideAfterCopy{1000};
    static constexpr std::chrono::milliseconds hideAfterOpen{300};
    static constexpr std::chrono::milliseconds hideAfterLeave{6000};

    // `banner` is the banner the card sits in (style `banner` only); an empty clock reads the real
    // time. Both must outlive the card.
    CodeCard(CodeItem item, Style style, AppModel& model, Banner* banner = nullptr, Clock clock = {},
             QObject* parent = nullptr);

    const CodeItem& item() const { return m_item; }
    void setItem(CodeItem item);
    Style style() const { return m_style; }

    bool hoveringCard() const { return *m_hoveringCard; }
    bool hoveringCode() const { return *m_hoveringCode; }
    // In style `banner` the pointer on the card holds the banner; leaving it hides it 6 s later.
    void setHoveringCard(bool hovering);
    void setHoveringCode(bool hovering);

    // Derived state.
    bool locked() const;
    bool live() const;
    bool hasCode() const { return !m_item.code.isEmpty(); }
    bool linkOnly() const { return !hasCode() && m_item.link.has_value(); }
    bool concealed() const;
    // The clipboard holds this item's copy.
    bool held() const;
    QString shownCode() const;

    // Header.
    QString service() const { return m_item.service; }
    QString origination() const { return m_item.origination(); }
    bool showsLinkButton() const { return hasCode() && m_item.link.has_value(); }
    QString linkButtonHelp() const;
    bool showsDismiss() const { return m_style == Style::banner && hoveringCard(); }
    QString age() const;

    // Code well.
    CodeText codeText() const;
    QString linkDomain() const;
    QString linkDetail() const; // host and path unlocked, the host alone while locked
    qreal wellFillOpacity() const { return hoveringCode() ? 0.085 : 0.05; }
    qreal linkOpacity() const { return live() ? 1.0 : 0.5; }
    QString wellHelp() const;
    QString remaining() const;
    ExpiryRing ring() const;

    std::optional<QString> linkWarning() const;
    std::vector<Action> actions() const;

    // The card as assistive technology names it. In the popover's list: the service, what it holds
    // (the code, "Locked", or the link's host), its age, and "Copied" or "Expired". In the banner,
    // announced as it arrives: the service and what it holds.
    QString accessibleName() const;
    // The code well, a control of its own: named by what it shows (the code text's name, or the
    // link's host and path), its help text the description.
    QString wellName() const;

    // The actions, also from the buttons and a click on the well (clickWell()).
    void copy();
    void open();
    void clickWell();
    void dismiss();

    // The menu style's keys: true when the card took the key. Ctrl+C copies unless a focused text
    // field has selected text (which then copies its own); Return opens a link-only card only while
    // no text field has the focus.
    bool copyKey(TextFocus focus);
    bool returnKey(TextFocus focus);

signals:
    void changed();

private:
    QString host() const;
    QString linkText() const;

    CodeItem m_item;
    Style m_style;
    AppModel& m_model;
    Banner* m_banner;
    Clock m_clock;
    Local<bool> m_hoveringCard;
    Local<bool> m_hoveringCode;
};
