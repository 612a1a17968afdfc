#pragma once

#include "SingleInstance.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AppModel;
class MenuBarPopover;

// The application's launch steps and its URL handler. Before launching finishes it claims the
// single-instance name on the session bus (the handler of "varnolet:" URLs that later starts hand
// over); once launching has finished it starts the model and takes up the URLs the application was
// started with, then opens the welcome window until "welcomed" is set.
// Main thread.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // On the application's own model and popover (AppModel::shared(), MenuBarPopover::shared()),
    // each built when it is first needed: a start that hands its links over and ends builds neither.
    explicit AppDelegate(QObject* parent = nullptr);
    // On the given model and popover, which outlive the delegate.
    AppDelegate(AppModel& model, MenuBarPopover& popover, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The URL arguments of a start: every argument after the program that is not an option.
    static QStringList urlArguments(const QStringList& arguments);

    // Registers the URL handler. Nothing when this process goes on as the application (having made
    // a running instance of another build quit, maybe); else the status it ends with at once: 0
    // when an instance of the same build already runs and has taken `launchURLs` (or been asked to
    // show itself), 1 when the running instance did not answer or did not quit. `build` is the
    // build this process counts as (SingleInstance::ownBuild()).
    std::optional<int> willFinishLaunching(const QStringList& launchURLs,
                                           const QString& build = SingleInstance::ownBuild());
    // Starts the model, handles the launch URLs, opens the welcome window on first use.
    void didFinishLaunching();
    // Passes a URL text to the popover; a text that is no URL is ignored.
    void openURL(const QString& text);

private:
    AppModel& model() const;
    MenuBarPopover& popover() const;

    AppModel* m_model = nullptr;         // null: AppModel::shared()
    MenuBarPopover* m_popover = nullptr; // null: MenuBarPopover::shared()
    std::unique_ptr<SingleInstance> m_instance;
    QStringList m_launchURLs;
};
