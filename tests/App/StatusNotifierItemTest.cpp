// The tray application as a StatusNotifierItem host sees it: VarnoletApp on the model over recording
// services, a stand-in watcher on a session bus of the test's own, and the test reading the item and
// its menu over that bus as a panel does. The item lives in this process, so every call is made
// asynchronously and answered while the test's event loop runs.

#include "App/VarnoletApp.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/PopoverWindow.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "StandInWatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using namespace ModelTest;
using namespace std::chrono_literals;

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// One entry of the menu as the item exports it.
struct MenuEntry {
    int id = 0;
    QString label; // empty for a divider
    bool divider = false;
    bool enabled = true;
    QList<QStringList> shortcut;
    bool operator==(const MenuEntry&) const = default;
};

void PrintTo(const MenuEntry& entry, std::ostream* out)
{
    *out << entry.id << ' ' << (entry.divider ? "|" : entry.label.toStdString()) << (entry.enabled ? "" : " (off)");
    for (const QStringList& keys : entry.shortcut) {
        *out << ' ' << keys.join(u'+').toStdString();
    }
}

struct Layout {
    uint revision = 0;
    std::vector<MenuEntry> entries;
    const MenuEntry* find(const QString& label) const
    {
        for (const MenuEntry& entry : entries) {
            if (entry.label == label) {
                return &entry;
            }
        }
        return nullptr;
    }
    QStringList labels() const
    {
        QStringList list;
        for (const MenuEntry& entry : entries) {
            list << (entry.divider ? QStringLiteral("|") : entry.label);
        }
        return list;
    }
};

// Counts a signal of the item's menu.
class SignalCount : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void seen() { ++count; }
};

// A panel's side of the bus: properties, the menu's layout, opening it and clicking its entries.
class Host {
public:
    explicit Host(QString service)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in-host"))),
          m_service(std::move(service))
    {
    }
    ~Host() { QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-host")); }

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_service, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_bus.asyncCall(message, 10'000);
        TestSupport::spinUntil([&] { return pending.isFinished(); }, 15s);
        return pending.reply();
    }

    QVariant property(const QString& name)
    {
        const QDBusMessage reply = call(kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {kItemInterface, name});
        return reply.arguments().isEmpty() ? QVariant()
                                           : reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // The ToolTip's (icon name, icon pixmaps, title, text).
    QStringList toolTip()
    {
        const QDBusArgument tip = property(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString icon, title, text;
        tip.beginStructure();
        tip >> icon;
        tip.beginArray();
        while (!tip.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            tip.beginStructure();
            tip >> width >> height >> pixels;
            tip.endStructure();
        }
        tip.endArray();
        tip >> title >> text;
        tip.endStructure();
        return {icon, title, text};
    }

    Layout layout()
    {
        const QDBusMessage reply =
            call(menuPath(), kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        Layout layout;
        if (reply.arguments().size() != 2) {
            return layout;
        }
        layout.revision = reply.arguments().at(0).toUInt();
        const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
        int id = 0;
        QVariantMap properties;
        root.beginStructure();
        root >> id >> properties;
        root.beginArray();
        while (!root.atEnd()) {
            QDBusVariant child;
            root >> child;
            layout.entries.push_back(entry(child.variant().value<QDBusArgument>()));
        }
        root.endArray();
        root.endStructure();
        return layout;
    }

    QString menuPath() { return property(QStringLiteral("Menu")).value<QDBusObjectPath>().path(); }

    bool connect(const QString& signal, SignalCount* counter)
    {
        return m_bus.connect(m_service, menuPath(), kMenuInterface, signal, counter, SLOT(seen()));
    }

    // A round trip to the item: whatever it sent before answering has been delivered after it.
    bool roundTrip()
    {
        return call(kItemPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")).type() ==
               QDBusMessage::ReplyMessage;
    }

private:
    static MenuEntry entry(const QDBusArgument& item)
    {
        MenuEntry entry;
        QVariantMap properties;
        item.beginStructure();
        item >> entry.id >> properties;
        item.beginArray();
        while (!item.atEnd()) {
            QDBusVariant grandchild;
            item >> grandchild;
        }
        item.endArray();
        item.endStructure();
        entry.divider = properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
        entry.label = properties.value(QStringLiteral("label")).toString();
        entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        if (properties.contains(QStringLiteral("shortcut"))) {
            const QDBusArgument shortcut =
                properties.value(QStringLiteral("shortcut")).value<QDBusArgument>();
            shortcut.beginArray();
            while (!shortcut.atEnd()) {
                QStringList keys;
                shortcut >> keys;
                entry.shortcut << keys;
            }
            shortcut.endArray();
        }
        return entry;
    }

    QDBusConnection m_bus;
    QString m_service;
};

class TrayOverStatusNotifierItem : public ModelFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(watcher.start(QStringLiteral(VARNOLET_STAND_IN_WATCHER),
                                  QProcessEnvironment::systemEnvironment()))
            << "the stand-in watcher did not start";
        menuBarPopover = std::make_unique<MenuBarPopover>(m());
        m().setPopover(menuBarPopover.get());
        app = std::make_unique<VarnoletApp>(m(), *menuBarPopover);
        const QString service = watcher.registered();
        ASSERT_FALSE(service.isEmpty()) << "the icon did not register with the watcher";
        host = std::make_unique<Host>(service);
    }

    void TearDown() override
    {
        host.reset();
        app.reset();
        m().setPopover(nullptr);
        EXPECT_TRUE(watcher.stop());
    }

    StandInWatcher watcher;
    std::unique_ptr<MenuBarPopover> menuBarPopover;
    std::unique_ptr<VarnoletApp> app;
    std::unique_ptr<Host> host;
};

// What a panel shows for the item: its title and a plain-text tool tip, one line per thing the label
// says, followed as the model changes.
TEST_F(TrayOverStatusNotifierItem, ReadsItsTitleAndAPlainToolTip)
{
    EXPECT_EQ(host->property(QStringLiteral("Title")).toString(), QStringLiteral("Varnolet"));
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString toolTip;
    } steps[] = {
        {"nothing caught", [] {}, "Varnolet"},
        {"a code while locked", [&] { ingest(text(QStringLiteral("one"), 5)); }, "Varnolet\nLocked"},
        {"a source failing",
         [&] {
             SourceHealth health;
             health.status = SourceStatus::failed(QStringLiteral("Connection closed"));
             monitor.setHealth({{QStringLiteral("messages"), health}});
         },
         "Varnolet\nLocked\nA source needs attention"},
        {"unlocked, a new code: grouped with a thin space",
         [&] {
             unlock();
             ingest(text(QStringLiteral("two"), 2, QStringLiteral("Your verification code is 551234.")));
         },
         QStringLiteral("Varnolet\n551\u2009234\nA source needs attention")},
    };
    for (const auto& step : steps) {
        step.arrange();
        QStringList tip;
        EXPECT_TRUE(TestSupport::spinUntil(
            [&] {
                tip = host->toolTip();
                return tip.value(1) == step.toolTip;
            },
            10s))
            << step.name << ": " << tip.join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(tip, (QStringList{QString(), step.toolTip, QString()})) << step.name;
    }
}

// The menu stays as it is while a panel opens it (a new layout as it opens makes lxqt-panel close
// it again); a change of what an entry shows reaches the panel as new properties of the same entry.
TEST_F(TrayOverStatusNotifierItem, MenuOpensUnchangedAndChangesInPlace)
{
    SignalCount layoutUpdates;
    ASSERT_TRUE(host->connect(QStringLiteral("LayoutUpdated"), &layoutUpdates));
    const Layout before = host->layout();
    EXPECT_EQ(before.labels(), (QStringList{"Show Codes", "|", "Show Test Code", "Clear Code",
                                            "Clear History", "|", "Settings…", "Welcome Guide",
                                            "About Varnolet", "Check for Updates…", "Quit Varnolet"}));
    const MenuEntry* showCodes = before.find(QStringLiteral("Show Codes"));
    EXPECT_TRUE(showCodes && showCodes->shortcut == (QList<QStringList>{{"Super", "Control", "Alt", "F"}}))
        << "\"Show Codes\" with the Search Codes key";

    // The two ways panels tell the application that they open the menu.
    const struct {
        const char* name;
        QString method;
        QVariantList arguments;
    } openings[] = {
        {"AboutToShow", QStringLiteral("AboutToShow"), {0}},
        {"an opened event",
         QStringLiteral("Event"),
         {0, QStringLiteral("opened"), QVariant::fromValue(QDBusVariant(0)), 0u}},
    };
    for (const auto& opening : openings) {
        const QDBusMessage answer =
            host->call(host->menuPath(), kMenuInterface, opening.method, opening.arguments);
        EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << opening.name;
        const Layout after = host->layout();
        EXPECT_EQ(after.revision, before.revision) << opening.name;
        EXPECT_EQ(after.entries, before.entries) << opening.name;
        ASSERT_TRUE(host->roundTrip());
        EXPECT_EQ(layoutUpdates.count, 0) << opening.name;
    }

    // Codes switched off and the hot keys too: "Show Test Code" is disabled, "Show Codes" shows no
    // key; the same entries under the same ids, the layout's revision unchanged.
    SignalCount propertyUpdates;
    ASSERT_TRUE(host->connect(QStringLiteral("ItemsPropertiesUpdated"), &propertyUpdates));
    set(Prefs::Key::receivedCodes, false);
    set(Prefs::Key::hotkeys, false);
    Layout changed;
    EXPECT_TRUE(TestSupport::spinUntil(
        [&] {
            changed = host->layout();
            const MenuEntry* test = changed.find(QStringLiteral("Show Test Code"));
            const MenuEntry* show = changed.find(QStringLiteral("Show Codes"));
            return test && !test->enabled && show && show->shortcut.isEmpty();
        },
        10s));
    EXPECT_EQ(changed.revision, before.revision);
    ASSERT_EQ(changed.entries.size(), before.entries.size());
    for (std::size_t i = 0; i < before.entries.size(); ++i) {
        EXPECT_EQ(changed.entries[i].id, before.entries[i].id) << before.entries[i].label.toStdString();
    }
    ASSERT_TRUE(host->roundTrip());
    EXPECT_GE(propertyUpdates.count, 1);
    EXPECT_EQ(layoutUpdates.count, 0);
}

// "Show Codes", clicked in the panel's menu, opens the popover.
TEST_F(TrayOverStatusNotifierItem, ShowCodesOpensThePopover)
{
    const Layout layout = host->layout();
    const MenuEntry* show = layout.find(QStringLiteral("Show Codes"));
    ASSERT_NE(show, nullptr);
    ASSERT_FALSE(app->popoverWindow().isVisible());
    const QDBusMessage answer =
        host->call(host->menuPath(), kMenuInterface, QStringLiteral("Event"),
                   {show->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return app->popoverWindow().isVisible(); }, 10s));
    app->popoverWindow().hide();
}

} // namespace

#include "StatusNotifierItemTest.moc"
