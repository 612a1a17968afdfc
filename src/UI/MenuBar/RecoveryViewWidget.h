#pragma once

#include "UI/MenuBar/RecoveryView.h"

#include <QUuid>
#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;
class ProgressIndicator;
class QPushButton;
class QStackedWidget;
class RecoveryMessageText;

// The window "Find a Code" (700 × 450 at first, at least 660 × 430): the header with the monitoring
// summary and "Check Again", the panel of states 1 to 4 or the list of recent mails with the selected
// one's detail, and the brand footer. Built once and updated in place from its RecoveryView; each
// time it is opened the view refreshes (not when the window system shows it again, as after a restore
// from minimized). Mail texts are plain, unselectable labels, but for the message
// text itself (RecoveryMessageText), whose copies go through the view. A lock swaps the unlock panel
// in at once and drops any selection.
class RecoveryViewWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{700, 450};
    static constexpr QSize minimumContentSize{660, 430};

    explicit RecoveryViewWidget(RecoveryView& view, QWidget* parent = nullptr);

    RecoveryView& view() const { return m_view; }
    void refresh();

    QPushButton* checkButton() const { return m_check; }
    QLabel* panelMessage() const { return m_message; }
    QLabel* panelFailure() const { return m_failure; }
    QPushButton* panelButton() const { return m_action; }
    QListWidget* list() const { return m_list; }
    RecoveryMessageText* messageText() const { return m_text; }
    QLabel* copyStatus() const { return m_status; }
    QPushButton* summaryLink() const { return m_summary; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    QWidget* buildPanel();
    QWidget* buildList();
    void refreshList();
    void refreshDetail();

    RecoveryView& m_view;
    QPushButton* m_summary = nullptr;
    ProgressIndicator* m_spinner = nullptr;
    QPushButton* m_check = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_failure = nullptr;
    QPushButton* m_action = nullptr;
    QListWidget* m_list = nullptr;
    std::vector<QUuid> m_listed;
    QWidget* m_detail = nullptr;
    QLabel* m_subject = nullptr;
    QLabel* m_sender = nullptr;
    RecoveryMessageText* m_text = nullptr;
    QUuid m_textID;
    QLabel* m_truncated = nullptr;
    QLabel* m_status = nullptr;
};
