#pragma once

#include "System/CancelToken.h"
#include "UI/Settings/BitwardenSheet.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class AppModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The Bitwarden import sheet: a window-modal dialog 500 wide over the BitwardenSheet presenter.
// It reads the client's status when it opens, imports through the bridge with the master password
// or a pasted session, shows the review and saves only on "Save Changes". A lock of the vault
// session closes the review; closing the sheet stops waiting for an import (the command already
// running finishes in the background, its relock included, and its result is dropped) and empties
// both secret fields.
class BitwardenSheetWidget : public QDialog {
    Q_OBJECT
public:
    // `checkAtOpen` false: the sheet shows the presenter's state as it is (for scenes).
    BitwardenSheetWidget(AppModel& model, QWidget* parent = nullptr, bool checkAtOpen = true);
    ~BitwardenSheetWidget() override;

    BitwardenSheet& presenter() { return m_sheet; }
    void render();
    void importCodes();
    void save();
    void checkAgain();
    void done(int result) override;

    QLineEdit* secretField() const { return m_secret; }
    QPushButton* primaryButton() const { return m_primary; }
    // Whether an import is still being waited for.
    bool importing() const { return m_importing; }

signals:
    void finished_(); // an import, a status read or a save has ended

private:
    void keep(QCoro::Task<void> task);
    void clearFields();
    // The sheet's height: that of its content laid out at its width, inside the screen.
    void fitContent();
    QWidget* stepRow(const BitwardenSheet::Step& step);
    static QCoro::Task<void> runRefresh(QPointer<BitwardenSheetWidget> self);
    static QCoro::Task<void> runImport(QPointer<BitwardenSheetWidget> self, CancelToken stop);
    static QCoro::Task<void> runSave(QPointer<BitwardenSheetWidget> self);
    static QCoro::Task<void> runSetServer(QPointer<BitwardenSheetWidget> self, BitwardenCLI::Region region);

    AppModel& m_model;
    BitwardenSheet m_sheet;
    CancelToken m_stop;
    bool m_importing = false;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    QLineEdit* m_secret = nullptr;
    QLabel* m_error;
    QPushButton* m_checkAgain;
    QPushButton* m_primary;
    std::vector<QCoro::Task<void>> m_tasks;
    // The review shown, kept while it is: worked out once per import, not on every drawing.
    std::shared_ptr<const BitwardenSheet::Review> m_review;
};
