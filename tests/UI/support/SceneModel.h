#pragma once

// The application's model for the screenshot scenes: recording services, preferences in a temporary
// folder, the scene's fixed clock, a vault whose unlock answers at once (or fails with
// `unlockFailure` when a scene sets it), an icon store that knows no
// logos and badges with no desktop applications, so every picture is made from the scene alone.

#include "Model/AppModel.h"
#include "Values/Prefs.h"
#include "UI/Components/IconStore.h"
#include "UI/Components/OriginBadge.h"

#include "Answered.h"
#include "RecordingBanner.h"
#include "RecordingClipboard.h"
#include "RecordingDesktop.h"
#include "RecordingHotkeys.h"
#include "RecordingKeyTyper.h"
#include "RecordingMonitor.h"
#include "RecordingSound.h"
#include "RecordingSystemEvents.h"

#include <VarnoletCore/URL.h>

#include <QTemporaryDir>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <stdexcept>

class SceneModel {
public:
    explicit SceneModel(const QDateTime& now)
        : defaults(dir.filePath(QStringLiteral("prefs.json"))),
          session(VaultSession::Operations{
              .didLock = [](VaultSession::Codes) {},
              .cancelAuthentication = [] {},
              .authenticate = [this] { return authenticate(unlockFailure); },
              .read = [this] { return TestSupport::answered<VaultSession::Codes>([this] { return vault; }); },
              .write = [](VaultSession::Codes) { return TestSupport::answered<void>([] {}); },
              .erase = [] { return TestSupport::answered<void>([] {}); },
          }),
          icons(defaults, dir.filePath(QStringLiteral("Icons"))),
          badges(OriginBadge::Lookups{[](const QString&) { return std::optional<Desktop::Application>(); },
                                      [](const QString&) {
                                          return std::optional<Desktop::Application>();
                                      }})
    {
        Prefs::registerDefaults(defaults);
        defaults.set(Prefs::Key::serviceIcons, false);
        VarnoletCore::VaultCode login;
        login.id = "4d9a3f0e-0000-4000-8000-000000000001";
        login.name = "GitHub";
        login.username = "octo";
        login.secret = "JBSWY3DPEHPK3PXP";
        vault = {login};
        model = std::make_unique<AppModel>(AppModel::Services{
            .defaults = defaults,
            .vaultSession = session,
            .monitor = monitor,
            .clipboard = clipboard,
            .keyTyper = typer,
            .hotkeys = hotkeys,
            .systemEvents = events,
            .sound = sound,
            .beep = beep,
            .desktop = desktop,
            .clock = [now] { return now; },
            .schedule = [](std::chrono::milliseconds, AppModel::Work) {},
        });
    }

    AppModel& m() { return *model; }

    static QCoro::Task<void> authenticate(std::optional<QString> failure)
    {
        if (failure) {
            throw std::runtime_error(failure->toStdString());
        }
        co_return;
    }

    void setStatus(const QString& key, SourceStatus status)
    {
        SourceMonitorService::Health health = monitor.health();
        health[key].status = std::move(status);
        monitor.setHealth(health);
    }

    // Hands a scene's top-level widget out with this model, which goes when the widget goes.
    template <typename W> std::unique_ptr<QWidget> own(std::unique_ptr<W> widget)
    {
        QObject::connect(widget.get(), &QObject::destroyed, [self = this] { delete self; });
        return widget;
    }

    void unlock()
    {
        QCoro::Task<void> task = session.unlock();
        Q_UNUSED(task);
    }

    // A caught item received `agoSecs` before now and valid for `validSecs`.
    CodeItem item(CodeItem::Origin origin, QString code, const char* link = nullptr,
                  std::optional<QString> domain = std::nullopt, double agoSecs = 42,
                  double validSecs = 600) const
    {
        CodeItem made;
        made.id = QUuid::createUuid();
        made.origin = origin;
        made.code = std::move(code);
        if (link) {
            made.link = VarnoletCore::URL::parse(link);
        }
        const bool mail = origin == CodeItem::Origin::mail;
        made.service = mail ? QStringLiteral("Acme") : QStringLiteral("Northwind Bank");
        made.sourceLabel = mail ? QStringLiteral("Work Mail") : QStringLiteral("Messages");
        made.accountLabel = made.sourceLabel;
        made.sender = mail ? QStringLiteral("login@acme.example") : QStringLiteral("+15550100");
        made.preview = mail ? QStringLiteral("Acme: Click the button below to sign in to your account")
                            : QStringLiteral("Northwind Bank: 482913 is your code. Never share it.");
        made.snippet = made.preview;
        made.received = model->now().addMSecs(qint64(-agoSecs * 1000));
        made.expires = made.received.addMSecs(qint64(validSecs * 1000));
        made.domain = std::move(domain);
        made.dismissKey = made.id.toString();
        return made;
    }

    CodeItem vaultItem() const { return model->vaultItems().at(0); }

    // What the authentication fails with, as the unlock error the views show; none: it succeeds.
    std::optional<QString> unlockFailure;

    QTemporaryDir dir;
    Defaults defaults;
    VaultSession::Codes vault;
    VaultSession session;
    RecordingMonitor monitor;
    RecordingClipboard clipboard;
    RecordingKeyTyper typer;
    RecordingHotkeys hotkeys;
    RecordingSystemEvents events;
    RecordingSound sound;
    RecordingBeep beep;
    RecordingDesktop desktop;
    IconStore icons;
    OriginBadge badges;
    std::unique_ptr<AppModel> model;
};

// A scene's widget that owns what its children show (the model, the presenters): the children go
// first, then what they referred to.
class SceneHolder : public QWidget {
public:
    SceneHolder() { setAutoFillBackground(true); }
    ~SceneHolder() override
    {
        qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        while (!keep.empty()) {
            keep.pop_back();
        }
    }
    template <typename T> T& own(std::unique_ptr<T> object)
    {
        T& ref = *object;
        keep.push_back(std::shared_ptr<T>(std::move(object)));
        return ref;
    }
    std::vector<std::shared_ptr<void>> keep;
};
