#pragma once

#include "Values/CodeItem.h"
#include "Values/SourceStatus.h"
#include "UI/Components/Local.h"

#include <QCoroTask>
#include <QDateTime>
#include <QKeySequence>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class AppModel;
class BeepService;
class DesktopService;

// What the tray popover shows and does: the newest live code, the saved logins, the older caught
// items by day, the search field with its keyboard selection, the attention strip, the empty states,
// the lock control, the footer and its overflow menu. Plain C++ over the model: the widget
// (MenuContentWidget) draws from it and forwards the user's input to it.
//
// Everything is derived from the model on every call, except the view's own state: the query, the
// selection (by item id, never by position), whether the field has the focus, whether a search was
// requested, the last unlock error and whether every older item is listed. changed() follows every
// change of the model and of that state. Main thread.
class MenuContent : public QObject {
    Q_OBJECT
public:
    struct Results {
        std::optional<CodeItem> latest;
        std::vector<CodeItem> shortcuts;
        std::vector<CodeItem> rest;
    };
    struct Day {
        QString title;
        std::vector<CodeItem> items;
    };
    // The strip over the list for a source that needs the user.
    struct Attention {
        QString label;
        QString detail;
        // The database whose folder "Fix…" shows; empty: "Fix…" opens Settings.
        QString databasePath;
        bool operator==(const Attention&) const = default;
    };
    struct EmptyState {
        QString title;
        QString description;
        bool operator==(const EmptyState&) const = default;
    };
    // What stands below the card.
    enum class ListKind {
        noMatch, // "No codes match “…”"
        nothing, // only the latest item exists
        list,    // shortcuts, then search results or day sections
        empty,   // emptyState()
    };
    struct LockControl {
        bool unlocked = false;
        QString title;    // "Unlock" / "Unlocking…"; empty while unlocked (the open-lock glyph)
        QString helpText;
        bool enabled = true;
        std::optional<QString> error;
        bool operator==(const LockControl&) const = default;
    };
    enum class Action {
        showCodes,
        showTestCode,
        clearCode,
        clearHistory,
        settings,
        welcome,
        about,
        checkForUpdates,
        quit
    };
    struct MenuEntry {
        Action action;
        QString title;
        QKeySequence shortcut;
        bool enabled = true;
        bool dividerAfter = false;
        // The shortcut in the application's own words ("Ctrl+Alt+Super+F"), for a menu it draws
        // itself; Qt would write the Super key "Meta", and first. Empty without a shortcut.
        QString shortcutText = {};
        bool operator==(const MenuEntry&) const = default;
    };

    static constexpr int shownOlder = 5; // older items listed before "Show N Older"
    static constexpr int cutFrom = 6;    // a list of this many or more is cut
    static constexpr int attentionDetailLines = 2; // the attention strip's detail wraps to at most this

    MenuContent(AppModel& model, BeepService& beep, DesktopService& desktop, QObject* parent = nullptr);
    ~MenuContent() override;

    // The view's own state.
    const QString& query() const { return *m_query; }
    void setQuery(const QString& query);
    const std::optional<QUuid>& selectedID() const { return *m_selectedID; }
    bool searchFocused() const { return *m_searchFocused; }
    // Told by the widget whenever its search field gains or loses the focus.
    void setSearchFocused(bool focused) { m_searchFocused.set(focused); }
    bool searchRequested() const { return *m_searchRequested; }
    const std::optional<QString>& unlockError() const { return *m_unlockError; }
    bool showOlder() const { return *m_showOlder; }
    // The show-older button.
    void showAllOlder() { m_showOlder.set(true); }

    // Derived.
    bool searching() const;
    // Computed once per change of the model or of the query (the widget reads it many times).
    const Results& results() const;
    std::vector<CodeItem> orderedResults() const;
    std::optional<CodeItem> selection() const;
    // The selection's id while the search field has the focus.
    std::optional<QUuid> highlightedID() const;
    std::optional<CodeItem> clearable() const;
    int olderCount() const;
    // N of "Show N Older", when the button is shown.
    std::optional<int> olderButton() const;
    QString olderButtonTitle() const;
    bool searchFieldShown() const;
    std::optional<Attention> attention() const;
    ListKind listKind() const;
    EmptyState emptyState() const;
    QString noMatchText() const;
    // "v1.4 (27)" and its accessible name; empty without a version.
    static QString versionText(const QString& version);
    LockControl lockControl() const;
    // "Can’t find your code?" is offered while codes are caught.
    bool findCodeShown() const;
    bool settingsAvailable() const;
    // The footer's overflow menu.
    std::vector<MenuEntry> menu() const;
    // The tray icon's menu: "Show Codes" and a divider, then the overflow entries. Some trays open
    // the menu on a click and activate the icon only on a double click; there the menu is the way to
    // the popover. Its shortcut is the Search Codes hot key's, shown while the hot keys are on.
    std::vector<MenuEntry> trayMenu() const;
    // The day groups of a list, in its order; only the last group is compared.
    std::vector<Day> days(const std::vector<CodeItem>& items) const;
    // An older day's title: its weekday, day and abbreviated month in the locale's own order and
    // words ("Friday, Jun 7" in en_US, "Freitag, 7. Juni" in de_DE).
    static QString dayTitle(const QDate& date, const QLocale& locale);
    // "1 code", "3 codes", "2 items".
    static QString countText(std::size_t count, const QString& noun);
    // "code" when every item of the group carries a code, else "item".
    static QString noun(const std::vector<CodeItem>& items);

    // Input.
    // Return in the search field.
    void submit();
    // Down (+1) or Up (-1) in the search field; false when ignored (the field then has it).
    bool moveSelection(int delta);
    // Which way an arrow key press moves the selection: +1, -1, or 0 for any other key and for a
    // press with Ctrl, Alt, Meta or Shift (keypad arrows count as arrows).
    static int arrowDelta(int key, Qt::KeyboardModifiers modifiers);
    // The lock control: unlocks through the model (showing its failure) or locks.
    void pressLock();
    // "Fix…" of the attention strip.
    void fix();
    // "Can’t find your code?" and the gear.
    void openFindCode();
    void openSettings();
    // An entry of either menu; disabled entries do nothing.
    void trigger(Action action);

    // Opening the About dialog and quitting go through here, so tests see them; by default the
    // "about" scene and QCoreApplication::quit().
    std::function<void()> onAbout;
    std::function<void()> onQuit;
    // The moment a copy is made for (a vault login's code is the one current then).
    std::function<QDateTime()> clock;

signals:
    void changed();
    // Move the keyboard focus into the search field (after a search request).
    void focusSearch();

private:
    void takeSearchRequest();
    void modelChanged();
    QCoro::Task<void> unlockFromControl();
    void keep(QCoro::Task<void> task);
    bool isOn(QLatin1StringView key) const;
    Results computeResults() const;
    // The ids of orderedResults().
    std::vector<QUuid> orderedIDs() const;
    // selection() without copying the item: it points into the cached results.
    const CodeItem* selectedItem() const;

    AppModel& m_model;
    BeepService& m_beep;
    DesktopService& m_desktop;
    Local<QString> m_query;
    Local<std::optional<QUuid>> m_selectedID;
    Local<bool> m_searchFocused{false};
    Local<bool> m_searchRequested{false};
    Local<std::optional<QString>> m_unlockError;
    Local<bool> m_showOlder{false};
    std::vector<QUuid> m_orderedIDs;
    mutable std::optional<Results> m_results;
    std::vector<QCoro::Task<void>> m_tasks;
};
