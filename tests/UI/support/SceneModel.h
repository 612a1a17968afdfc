#pragma once

// The model of a scene: AppModel on recording services, its preferences in a temporary folder and its
// clock stopped at the scene's moment. own() hands it to the scene's widget, which then outlives
// nothing it needs.

#include "Model/AppModel.h"
#include "Model/Values/Prefs.h"

#include "RecordingBanner.h"
#include "RecordingClipboard.h"
#include "RecordingDesktop.h"
#include "RecordingHotkeys.h"
#include "RecordingKeyTyper.h"
#include "RecordingMonitor.h"
#include "RecordingPopover.h"
#include "RecordingSound.h"
#include "RecordingSystemEvents.h"

#include <QTemporaryDir>

#include <memory>

class SceneModel : public QObject {
public:
    explicit SceneModel(const QDateTime& now)
        : defaults(folder.filePath(QStringLiteral("Varnolet.json"))), m_now(now),
          session(std::make_unique<VaultSession>(VaultSession::Operations{}))
    {
        Prefs::registerDefaults(defaults);
    }

    AppModel& m()
    {
        if (!model) {
            model = std::make_unique<AppModel>(AppModel::Services{
                .defaults = defaults,
                .vaultSession = *session,
                .monitor = monitor,
                .clipboard = clipboard,
                .keyTyper = typer,
                .hotkeys = hotkeys,
                .systemEvents = events,
                .sound = sound,
                .beep = beep,
                .desktop = desktop,
                .clock = [now = m_now] { return now; },
                .schedule = [](std::chrono::milliseconds, AppModel::Work) {},
                .banner = &banner,
                .popover = &popover,
            });
        }
        return *model;
    }

    void setStatus(const QString& key, SourceStatus status)
    {
        SourceMonitorService::Health health = monitor.health();
        health[key].status = std::move(status);
        monitor.setHealth(health);
    }

    template <typename W> std::unique_ptr<QWidget> own(std::unique_ptr<W> widget)
    {
        setParent(widget.get());
        return widget;
    }

    QTemporaryDir folder;
    Defaults defaults;
    QDateTime m_now;
    RecordingClipboard clipboard;
    RecordingKeyTyper typer;
    RecordingHotkeys hotkeys;
    RecordingSystemEvents events;
    RecordingSound sound;
    RecordingBeep beep;
    RecordingDesktop desktop;
    RecordingBanner banner;
    RecordingPopover popover;
    RecordingMonitor monitor;
    std::unique_ptr<VaultSession> session;
    std::unique_ptr<AppModel> model;
};
