/*
 * Routes outside requests into the popover. query() filters URLs by exact scheme and pulls out the
 * "q" item, and handle() passes that search to open(). open() and show() call the plugged-in
 * window callback and, while it reports failure, reschedule themselves on a timer with one retry
 * fewer.
 */
#include "UI/MenuBar/MenuBarPopover.h"

#include "Model/AppModel.h"

#include <VarnoletCore/URL.h>

#include <QTimer>

#include <chrono>

MenuBarPopover::MenuBarPopover(AppModel& model) : m_model(model) {}

MenuBarPopover& MenuBarPopover::shared()
{
    // The pointer lives in a function-local static, so every call returns the same object.
    static MenuBarPopover* popover = new MenuBarPopover(AppModel::shared());
    return *popover;
}

std::optional<QString> MenuBarPopover::query(const VarnoletCore::URL& url)
{
    // The scheme as written: QUrl would have lower-cased it.
    if (url.scheme() != std::optional<std::string>("varnolet")) {
        return std::nullopt;
    }
    for (const VarnoletCore::URL::QueryItem& item : url.queryItems()) {
        if (item.name == "q") {
            return QString::fromStdString(item.value.value_or(std::string()));
        }
    }
    // A matching scheme with no "q" item still yields an empty search, which handle() treats as a
    // request to open.
    return QString();
}

void MenuBarPopover::handle(const VarnoletCore::URL& url)
{
    if (const std::optional<QString> search = query(url)) {
        open(*search, retries);
    }
}

void MenuBarPopover::open(const QString& query, int retries)
{
    // Each attempt sets the request again with the same query.
    m_model.setSearchRequest(query);
    // Stops without a timer when no window is plugged in, when showing succeeds or when no retries
    // are left; the timer's context is the model, so a pending retry ends with it.
    if (!m_show || m_show() || retries < 1) {
        return;
    }
    QTimer::singleShot(std::chrono::milliseconds(retryDelayMs), &m_model,
                       [this, query, retries] { open(query, retries - 1); });
}

void MenuBarPopover::show(int retries)
{
    if (!m_show || m_show() || retries < 1) {
        return;
    }
    QTimer::singleShot(std::chrono::milliseconds(retryDelayMs), &m_model,
                       [this, retries] { show(retries - 1); });
}
