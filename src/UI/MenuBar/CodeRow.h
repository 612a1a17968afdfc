#pragma once

#include "UI/Components/ExpiryRing.h"
#include "UI/Components/Local.h"
#include "Values/CodeItem.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

class AppModel;

// One line of the popover's list: the service, where the item came from, its age, a preview, and at
// the trailing end the code with a small ring (or an Open button for a sign-in link). Says what the
// row shows from the item, the model (clock, lock, clipboard, pins) and the settings "blurCodes" and
// "showPreviews"; a click copies behind the unlock gate. The item and the selection are set from
// outside and updated in place; changed() tells the widget to read the row again. Main thread.
class CodeRow : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    enum class Status { none, copied, expired };
    enum class Indicator { none, check, ring }; // none: the 14 px column stays empty
    enum class Tone { accent, primary, tertiary };

    static constexpr qreal iconSize = 32;
    static constexpr qreal indicatorWidth = 14;
    static constexpr qreal blurRadius = 4;

    CodeRow(CodeItem item, AppModel& model, Clock clock = {}, QObject* parent = nullptr);

    const CodeItem& item() const { return m_item; }
    AppModel& model() const { return m_model; }
    const Clock& clock() const { return m_clock; }
    void setItem(CodeItem item);
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool hovering() const { return *m_hovering; }
    void setHovering(bool hovering) { m_hovering.set(hovering); }

    bool locked() const;
    bool live() const;
    bool hasCode() const { return !m_item.code.isEmpty(); }
    bool vault() const { return m_item.origin == CodeItem::Origin::vault; }
    bool held() const;
    bool concealed() const;
    QString context() const;

    // First line.
    QString service() const { return m_item.service; }
    bool pinned() const;
    QString age() const; // empty for vault logins
    Status status() const;
    QString statusText() const;
    // Second and third lines.
    QString subline() const;
    bool showsPreview() const;
    // Trailing part.
    bool showsOpen() const { return !hasCode() && m_item.link.has_value(); }
    QString openHelp() const;
    Indicator indicator() const;
    ExpiryRing ring() const;
    QString code() const; // grouped while unlocked, bullets while locked
    Tone codeTone() const;
    qreal codeBlur() const { return concealed() && !locked() ? blurRadius : 0; }
    // The row's help text.
    QString help() const;
    // The row as assistive technology names it: the service, "Pinned" for a pinned login, what it
    // holds (the code, "Locked", or the link's host), its age and its status word. Its help text is
    // its description.
    QString accessibleName() const;
    // The background: accent at 14 % while selected, else the primary colour at 7 % under the pointer.
    qreal backgroundOpacity() const { return m_selected ? 0.14 : hovering() ? 0.07 : 0.0; }

    // What the widget shows, with the lock, the clipboard and the settings read once: a refresh
    // takes this rather than asking field by field, since each of the functions above reads them
    // anew.
    struct Look {
        QString service;
        bool pinned = false;
        QString age;
        Status status = Status::none;
        QString statusText;
        QString subline;
        bool showsPreview = false;
        QString context; // while the preview shows
        bool showsOpen = false;
        QString openHelp; // while the Open button shows
        Indicator indicator = Indicator::none;
        QString code;
        Tone codeTone = Tone::primary;
        qreal codeBlur = 0;
        QString help;
        QString accessibleName;
    };
    Look look() const;

    // A click on the row: copies (a link-only row its link, a vault row the code current when the
    // action runs). The Open button opens, leaving the popover.
    void click();
    void openLink();

signals:
    void changed();

private:
    QString host() const;
    bool showsPreview(bool concealed) const;
    QString openHelp(bool concealed) const;
    QString help(bool concealed) const;
    QString accessibleName(bool pinned, const QString& age, const QString& statusText) const;
    static Status statusOf(bool held, bool live);
    static QString statusText(Status status);
    static Indicator indicatorOf(bool held, bool live);
    static Tone toneOf(bool held, bool live);

    CodeItem m_item;
    AppModel& m_model;
    Clock m_clock;
    bool m_selected = false;
    Local<bool> m_hovering;
    mutable std::pair<QString, QString> m_grouped; // the item's code and its grouped form
};
