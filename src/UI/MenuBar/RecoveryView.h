#pragma once

#include "Mail/MailAccount.h"
#include "Values/RecoveryInbox.h"
#include "UI/Components/Local.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class AppModel;
class BeepService;

// What the window "Find a Code" shows and does: the recent mails of the recovery inbox that looked
// like verification mails but gave no code, behind the unlock; the summary of what is monitored;
// "Check Again"; and the copy of a piece of a mail, which only the model makes
// (AppModel::copyRecoveryText), so the text never leaves any other way. Plain C++ over the model;
// RecoveryViewWidget draws it. changed() follows every change of the model and of the view's state.
// Main thread.
class RecoveryView : public QObject {
    Q_OBJECT
public:
    // The content area, the first that applies.
    enum class State { monitoringOff = 1, locked, noAccounts, empty, list };
    enum class Tab { monitoring, sources };

    struct Row {
        QUuid id;
        QString sender;
        QString subject;
        QString origin; // source label · time
        bool operator==(const Row&) const = default;
    };
    struct Panel {
        QString message;
        std::optional<QString> failure; // "Work: Connection closed"
        QString action;                 // the button's title
        bool actionEnabled = true;
        bool operator==(const Panel&) const = default;
    };
    struct Detail {
        QUuid id;
        QString subject;
        QString sender;
        QString text;
        bool truncated = false;
        QString status; // "Copied" / "Select the code, then Ctrl+C"
        bool operator==(const Detail&) const = default;
    };

    RecoveryView(AppModel& model, BeepService& beep, QObject* parent = nullptr);

    // Derived.
    std::optional<RecoveryInbox::Entry> selected() const;
    std::vector<MailAccount> enabledAccounts() const;
    bool checking() const;
    QString monitoringSummary() const;
    QString checkTitle() const;
    bool checkEnabled() const;
    State state() const;
    // States 1 to 4.
    Panel panel() const;
    std::vector<Row> rows() const;
    std::optional<Detail> detail() const;
    bool copied() const { return *m_copied; }
    const std::optional<QString>& unlockError() const { return *m_unlockError; }

    // Input.
    // Each time the window is shown: refresh(), then the newest entry selected unless a valid one is.
    void shown();
    // Prunes the inbox and restarts every enabled account ("Check Again").
    void refresh();
    void select(const QUuid& id);
    // Copies a piece of the entry's mail through the model; beeps when it refused.
    bool copy(const QString& text, const QUuid& entryID);
    // "Copy Message": the whole text, subject first.
    void copyMessage();
    // The panel's button: settings on its tab, or the unlock.
    void pressPanelAction();
    void openSettings(Tab tab);
    void unlock();

    std::function<QDateTime()> clock;

    // Texts shown by the widget itself.
    static QString title();          // "Find a Code"
    static QString recentEmails();   // "Recent Emails"
    static QStringList infoTexts();  // the information button's three texts
    static QString lastMinutes();    // "Last 30 minutes"
    static QString summaryToolTip(); // of the summary link
    static QString shortened();      // under a truncated text
    static QString copyMessageTitle();

signals:
    void changed();

private:
    void modelChanged();
    QCoro::Task<void> unlockTask();

    AppModel& m_model;
    BeepService& m_beep;
    Local<std::optional<QUuid>> m_selectedID;
    Local<bool> m_copied{false};
    Local<std::optional<QString>> m_unlockError;
    std::optional<QUuid> m_shownID;
    std::vector<QCoro::Task<void>> m_tasks;
};
