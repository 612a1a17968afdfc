#pragma once

#include "Model/PopoverService.h"

#include <QString>

#include <functional>
#include <optional>

class AppModel;

namespace VarnoletCore {
class URL;
}

// The way into the tray popover from outside it: a "varnolet:" link, the Search Codes key (through
// the model), a second start of the application. It puts the search into the model's search
// request, which the popover takes up, and asks the popover window to show.
//
// The window itself plugs in through setWindow(); until it does, only the search request is set.
// Main thread.
class MenuBarPopover final : public PopoverService {
public:
    // Shows the popover window unless it is visible already; false while it cannot be shown yet
    // (early in start-up, before the tray icon is there), so the caller tries again.
    using Show = std::function<bool()>;

    static constexpr int retries = 10;
    static constexpr int retryDelayMs = 200;

    explicit MenuBarPopover(AppModel& model);

    // The popover of the application's model, made on first use.
    static MenuBarPopover& shared();

    // The search a URL asks for: the value of its first query item "q" (the empty text when there
    // is none or it has no value), for a URL whose scheme is exactly "varnolet" as written
    // (case-sensitive); nothing for any other URL.
    static std::optional<QString> query(const VarnoletCore::URL& url);

    // Opens the popover with the URL's search, retrying `retries` times; other URLs are ignored.
    void handle(const VarnoletCore::URL& url);

    // Sets the search request, then shows the window; while it cannot be shown, tries again
    // 0.2 s later with one retry fewer, and gives up once none is left: with 10 retries, eleven
    // attempts in all, the last about 2 s after the first.
    void open(const QString& query, int retries) override;

    // Shows the window without touching the search, with the same retries.
    void show(int retries);

    void setWindow(Show show) { m_show = std::move(show); }

    // The popover's search text, for the running instance's SearchRequest property once the
    // popover took the request; empty until the popover plugs it in.
    void setShownQuery(std::function<QString()> query) { m_shownQuery = std::move(query); }
    QString shownQuery() const { return m_shownQuery ? m_shownQuery() : QString(); }

private:
    AppModel& m_model;
    Show m_show;
    std::function<QString()> m_shownQuery;
};
