#pragma once

#include "Values/CodeItem.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

class AppModel;

// The context menu of an item: its entries and what each does, by the kind of item and the unlock
// state. While locked there is one entry, "Unlock…". The open-source entry is offered only when the
// desktop has a default application for "sms" (Messages) or "mailto" (mail) links. Read afresh each
// time the menu opens. Main thread.
class CodeMenu {
public:
    using Clock = std::function<QDateTime()>;

    struct Entry {
        QString title; // empty for a divider
        std::function<void()> action;
        bool divider() const { return title.isEmpty(); }
    };

    // Past this width the "Ignore All from " entry is elided in the middle.
    static constexpr int maxTitleWidth = 320;

    CodeMenu(CodeItem item, AppModel& model, Clock clock = {});

    std::vector<Entry> entries() const;
    // The titles alone, dividers as empty texts.
    QStringList titles() const;

    // A title as a menu shows it: "&" doubled, since Qt reads a single one as a mnemonic mark.
    static QString menuText(const QString& title);

private:
    CodeItem m_item;
    AppModel* m_model;
    Clock m_clock;
};
