#pragma once

#include "UI/Settings/AddAccountSheet.h"

#include <QCoroTask>
#include <QPointer>
#include <QDialog>
#include <QWidget>

#include <optional>
#include <vector>

class AppModel;
class SourcesTabWidget;

// The Sources tab on the application model: refreshed on every change of the model and its
// preferences, acting through the model's operations. The keyring is never asked on the main
// thread: the Google entries of the account menus use what the model knows is stored and the
// Google client check, asked again (asynchronously) each time a menu opens; the .env import is the
// model's (its keyring writes run on the keyring's worker). Tasks that end after the tab is gone
// touch nothing.
class SourcesTabView : public QWidget {
    Q_OBJECT
public:
    explicit SourcesTabView(AppModel& model, QWidget* parent = nullptr);
    ~SourcesTabView() override;

    SourcesTabWidget& widget() const { return *m_widget; }
    // Runs the .env import of the file at `path` (what the file dialog's choice starts).
    void importEnv(const QString& path);
    // The last import's outcome line, and the last vault action's error.
    const std::optional<QString>& importResult() const { return m_importResult; }
    const std::optional<QString>& vaultError() const { return m_vaultError; }
    // An import started here has not ended yet.
    bool isImporting() const { return m_importing > 0; }

signals:
    // The tab asks for a sheet: the account editor, the add-account sheet, the Bitwarden sheet.
    void editRequested(const MailAccount& account);
    void addRequested(const AddAccountSheet::Start& start);
    void bitwardenRequested();
    void importFinished();

protected:
    void showEvent(QShowEvent* event) override;

    // The sheet on screen, if any: one at a time.
    QDialog* sheet() const { return m_sheet; }

private:
    void present(QDialog* sheet);
    void openEditor(const MailAccount& account);
    void openAdd(const AddAccountSheet::Start& start);
    void chooseEnvFile();
    void keep(QCoro::Task<void> task);
    static QCoro::Task<void> runImport(QPointer<SourcesTabView> self, QString path);
    static QCoro::Task<void> runUnlock(QPointer<SourcesTabView> self);
    static QCoro::Task<void> runRemoveVault(QPointer<SourcesTabView> self);
    static QCoro::Task<void> askGoogleConfigured(QPointer<SourcesTabView> self);
    static QCoro::Task<void> askUnlockMethods(QPointer<SourcesTabView> self);

    AppModel& m_model;
    SourcesTabWidget* m_widget;
    std::optional<QString> m_importResult;
    std::optional<QString> m_vaultError;
    int m_importing = 0;
    bool m_googleConfigured = false;
    QString m_unlockMethods;
    std::vector<QCoro::Task<void>> m_tasks;
    QPointer<QDialog> m_sheet;
};
