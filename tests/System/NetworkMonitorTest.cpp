// The network monitor against the real kernel, in a network namespace of its own where the test
// alone decides which links and addresses exist: a veth pair brought up and down, addresses of each
// scope added and removed.
//
// The binary re-executes itself under `unshare -n` (as root) or `unshare -rn` (an unprivileged user
// namespace) with the cases of InNamespace selected; outside such a namespace those cases skip.

#include "System/NetworkMonitor.h"

#include "Async.h"
#include "CaseNames.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// Found by argument-dependent lookup, so beside the type, outside the anonymous namespace.
void PrintTo(const NetworkMonitor::Path& path, std::ostream* os)
{
    *os << (path.online ? "online [" : "offline [") << path.interfaces.join(',').toStdString() << "] routed ["
        << path.routed.join(',').toStdString() << ']';
}

namespace {

using namespace std::chrono_literals;
using TestSupport::PrintTo;

const char* const kInside = "VARNOLET_OWN_NETWORK_NAMESPACE";

bool inOwnNamespace()
{
    return qEnvironmentVariableIsSet(kInside);
}

// Exit status 0 of a short command.
bool succeeds(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// What unshare needs to give us a network namespace here: nothing when neither way is allowed.
std::optional<QStringList> unshareFlags()
{
    for (const QStringList& flags : {QStringList{"-n"}, QStringList{"-rn"}}) {
        if (succeeds("unshare", flags + QStringList{"true"})) {
            return flags;
        }
    }
    return std::nullopt;
}

TEST(NetworkMonitorTest, RunsItsCasesInANetworkNamespaceOfItsOwn)
{
    if (inOwnNamespace()) {
        GTEST_SKIP() << "already inside the namespace";
    }
    const std::optional<QStringList> flags = unshareFlags();
    if (!flags) {
        GTEST_SKIP() << "neither `unshare -n` nor `unshare -rn` is permitted here, so no network namespace "
                        "can be made for the network monitor's cases";
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kInside, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("unshare",
                *flags + QStringList{"--", QCoreApplication::applicationFilePath(),
                                     "--gtest_filter=InNamespace*:*/InNamespace*", "--gtest_color=no"});
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The cases must have run, not skipped.
    EXPECT_TRUE(output.contains(QRegularExpression(R"(\[  PASSED  \] [1-9]\d* test)")))
        << output.toStdString();
    EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.toStdString();
}

// Every report of the monitor, in order, and apart from them what it announced to its users (the
// online state and the routed interfaces).
class InNamespace : public testing::Test {
protected:
    using Path = NetworkMonitor::Path;

    void SetUp() override
    {
        if (!inOwnNamespace()) {
            GTEST_SKIP() << "runs only inside its own network namespace (NetworkMonitorTest starts it there)";
        }
        // Each case starts from a namespace with nothing but the loopback link.
        for (const char* name : {"va", "vz", "wa", "da", "dz"}) {
            QProcess::execute("ip", {"link", "del", name});
        }
        monitor = std::make_unique<NetworkMonitor>();
        QObject::connect(monitor.get(), &NetworkMonitor::pathChanged,
                         [this](const Path& path) { reports.push_back(path); });
        QObject::connect(monitor.get(), &NetworkMonitor::networkChanged,
                         [this](bool online, const QStringList& routed) {
                             announced.push_back({online, {}, routed});
                         });
        ASSERT_TRUE(monitor->start());
        ASSERT_TRUE(TestSupport::spinUntil([&] { return !reports.empty(); })) << "no first report";
        ASSERT_EQ(reports.front(), (Path{false, {}}));
        ASSERT_EQ(announced, (std::vector<Path>{Path{false, {}}}));
    }

    static void ip(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("ip", arguments);
        ASSERT_TRUE(process.waitForFinished(10'000)) << arguments.join(' ').toStdString();
        ASSERT_EQ(process.exitCode(), 0)
            << "ip " << arguments.join(' ').toStdString() << ": " << process.readAll().toStdString();
    }

    // A veth pair "vz" and "va" (created in that order, so the sorted report differs from it).
    static void pair() { ip({"link", "add", "vz", "type", "veth", "peer", "name", "va"}); }
    static void up(const QString& name) { ip({"link", "set", name, "up"}); }

    // The pair with a global address on each end, both up: both in use.
    void connectedPair()
    {
        pair();
        ip({"addr", "add", "10.9.0.1/24", "dev", "vz"});
        ip({"addr", "add", "10.9.0.2/24", "dev", "va"});
        // One end up is not running yet: a veth has no carrier while its peer is down.
        up("vz");
        up("va");
        expectReport({true, {"va", "vz"}});
    }
    static void down(const QString& name) { ip({"link", "set", name, "down"}); }

    // Waits for a report of `expected` after the last one expected. Reports in between are allowed:
    // the kernel announces the two ends of a pair one after the other, and a carrier change can
    // come a little after the change of the peer that caused it.
    void expectReport(const Path& expected)
    {
        std::optional<std::size_t> found;
        const bool seen = TestSupport::spinUntil([&] {
            for (std::size_t i = reported; i < reports.size() && !found; ++i) {
                if (reports[i] == expected) {
                    found = i;
                }
            }
            return found.has_value();
        });
        ASSERT_TRUE(seen) << "no report of " << testing::PrintToString(expected) << " among "
                          << testing::PrintToString(
                                 std::vector<Path>(reports.begin() + reported, reports.end()));
        reported = *found + 1;
    }

    // Nothing was reported since the last expected report.
    void expectNothingNew() const { EXPECT_EQ(reports.size(), reported); }

    std::unique_ptr<NetworkMonitor> monitor;
    std::vector<Path> reports;
    std::size_t reported = 1;    // the first report, checked in SetUp
    std::vector<Path> announced; // `interfaces` left empty: networkChanged carries the routed ones
};

TEST_F(InNamespace, LoopbackNeverCounts)
{
    ip({"link", "set", "lo", "up"});
    // Were the loopback counted, no report would ever name only the pair.
    connectedPair();
    down("lo");
    ip({"link", "del", "vz"});
    expectReport({false, {}});
    expectNothingNew();
}

TEST_F(InNamespace, FollowsAVethPairUpAndDown)
{
    connectedPair();

    // Taking one end down takes the carrier of the other away too.
    down("va");
    expectReport({false, {}});
    up("va");
    expectReport({true, {"va", "vz"}});

    ip({"addr", "del", "10.9.0.2/24", "dev", "va"});
    expectReport({true, {"vz"}});
    ip({"addr", "add", "10.9.0.3/24", "dev", "va"});
    expectReport({true, {"va", "vz"}});

    // Deleting one end deletes the pair.
    ip({"link", "del", "vz"});
    expectReport({false, {}});
    expectNothingNew();
}

TEST_F(InNamespace, ARenamedInterfaceIsReportedByItsNewName)
{
    pair();
    ip({"addr", "add", "10.9.0.1/24", "dev", "vz"});
    up("vz");
    up("va");
    expectReport({true, {"vz"}});
    down("vz");
    expectReport({false, {}});
    ip({"link", "set", "vz", "name", "wa"});
    up("wa");
    expectReport({true, {"wa"}});
}

// Addresses that reach no other network do not make an interface in use. Each row adds its address
// to "vz" and then a global one to "va": the report that the second brings shows whether the first
// counted, with no waiting for something not to happen.
struct AddressCase {
    const char* name;
    QStringList address; // arguments of `ip` that add the address to vz
    bool counts;
};

class InNamespaceAddresses : public InNamespace, public testing::WithParamInterface<AddressCase> {};

TEST_P(InNamespaceAddresses, CountOnlyWhenGlobalAndSettled)
{
    const AddressCase& row = GetParam();
    if (row.address.contains("-6") && !QFile::exists("/proc/sys/net/ipv6")) {
        GTEST_SKIP() << "no IPv6 in this kernel";
    }
    pair();
    up("vz");
    up("va");
    ip(row.address);
    ip({"addr", "add", "10.9.0.2/24", "dev", "va"});
    expectReport(row.counts ? Path{true, {"va", "vz"}} : Path{true, {"va"}});
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, InNamespaceAddresses,
    testing::Values(
        AddressCase{"GlobalIPv4", {"addr", "add", "10.9.0.1/24", "dev", "vz"}, true},
        AddressCase{"LinkLocalIPv4", {"addr", "add", "169.254.7.1/16", "dev", "vz", "scope", "link"}, false},
        AddressCase{"HostScope", {"addr", "add", "10.9.1.1/32", "dev", "vz", "scope", "host"}, false},
        AddressCase{"GlobalIPv6WithoutDuplicateCheck",
                    {"-6", "addr", "add", "2001:db8::1/64", "dev", "vz", "nodad"},
                    true},
        AddressCase{"LinkLocalIPv6", {"-6", "addr", "add", "fe80::7/64", "dev", "vz", "nodad"}, false}),
    TestSupport::CaseName());

TEST_F(InNamespace, AnIPv6AddressCountsOnceItsDuplicateCheckIsDone)
{
    if (!QFile::exists("/proc/sys/net/ipv6")) {
        GTEST_SKIP() << "no IPv6 in this kernel";
    }
    pair();
    up("vz");
    up("va");
    ip({"-6", "addr", "add", "2001:db8::2/64", "dev", "vz"});
    ip({"addr", "add", "10.9.0.2/24", "dev", "va"});
    expectReport({true, {"va"}}); // still tentative
    expectReport({true, {"va", "vz"}});
}

// Default routes, of the main table and of a table of its own (a VPN's), make their interfaces
// routed; the online state stays what the interfaces in use say.
TEST_F(InNamespace, DefaultRoutesOfEveryTableMakeTheirInterfacesRouted)
{
    connectedPair();
    ip({"route", "add", "default", "via", "10.9.0.2", "dev", "vz"});
    expectReport({true, {"va", "vz"}, {"vz"}});
    ip({"route", "add", "default", "dev", "va", "table", "51820"});
    expectReport({true, {"va", "vz"}, {"va", "vz"}});
    ip({"route", "del", "default", "via", "10.9.0.2", "dev", "vz"});
    expectReport({true, {"va", "vz"}, {"va"}});
    // A route that is not a default one does not count.
    ip({"route", "add", "10.20.0.0/16", "via", "10.9.0.2", "dev", "vz"});
    ip({"route", "del", "default", "dev", "va", "table", "51820"});
    expectReport({true, {"va", "vz"}, {}});
    if (QFile::exists("/proc/sys/net/ipv6")) {
        ip({"-6", "addr", "add", "2001:db8::1/64", "dev", "vz", "nodad"});
        ip({"-6", "route", "add", "default", "via", "2001:db8::2", "dev", "vz"});
        expectReport({true, {"va", "vz"}, {"vz"}});
    }
    // Taking the link down takes its routes with it (IPv4's without an announcement of their own):
    // back up, it carries none. (The peer loses its carrier meanwhile.)
    down("vz");
    expectReport({false, {}});
    up("vz");
    expectReport({true, {"va", "vz"}, {}});
    expectNothingNew();
}

// Routes that were there before the start come from the first dump, of every table.
TEST_F(InNamespace, DefaultRoutesFromBeforeTheStartAreKnown)
{
    connectedPair();
    ip({"route", "add", "default", "via", "10.9.0.2", "dev", "vz"});
    ip({"route", "add", "default", "dev", "va", "table", "51820"});
    expectReport({true, {"va", "vz"}, {"va", "vz"}});

    NetworkMonitor later;
    std::vector<std::pair<bool, QStringList>> told;
    QObject::connect(&later, &NetworkMonitor::networkChanged, [&](bool online, const QStringList& routed) {
        told.push_back({online, routed});
    });
    ASSERT_TRUE(later.start());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told.front(), (std::pair<bool, QStringList>{true, {"va", "vz"}}));
    EXPECT_EQ(later.path(), (Path{true, {"va", "vz"}, {"va", "vz"}}));
}

// What users of the monitor are told: a bridge or a container's link coming and going beside the
// default route used to be announced (and restarted every mail account); now only changes of the
// online state or of the routed interfaces are. Each row builds its network, then runs a bridge
// "da"/"dz" up and away again, and ends with the pair "va"/"vz" down.
//
// The pair goes down from "va", the end without the route. Taken down, an end is announced at
// once, with its routes gone; its peer's loss of carrier follows from a kernel worker, which a
// loaded machine runs some milliseconds later, and a monitor that reads in between sees the peer
// still in use. From "vz" that moment is a real "online, nothing routed", announced as such; from
// "va" it is "vz" routed as before, and nothing is announced until the pair is offline.
using Path = NetworkMonitor::Path;

struct RestartCase {
    const char* name;
    QStringList route;           // arguments of `ip` for a default route, none when empty
    std::vector<Path> announced; // everything announced after the first report, in order
};

class InNamespaceRestarts : public InNamespace, public testing::WithParamInterface<RestartCase> {};

TEST_P(InNamespaceRestarts, OnlyChangesOfTheDefaultPathAreAnnounced)
{
    const RestartCase& row = GetParam();
    connectedPair();
    const QStringList routed = row.route.isEmpty() ? QStringList{} : QStringList{"vz"};
    if (!row.route.isEmpty()) {
        ip(row.route);
        expectReport({true, {"va", "vz"}, routed});
    }

    ip({"link", "add", "dz", "type", "veth", "peer", "name", "da"});
    ip({"addr", "add", "172.17.0.1/16", "dev", "dz"});
    ip({"addr", "add", "172.17.0.2/16", "dev", "da"});
    up("dz");
    up("da");
    expectReport({true, {"da", "dz", "va", "vz"}, routed});
    ip({"link", "del", "dz"});
    expectReport({true, {"va", "vz"}, routed});

    down("va");
    expectReport({false, {}});
    std::vector<Path> expected{Path{false, {}}};
    expected.insert(expected.end(), row.announced.begin(), row.announced.end());
    EXPECT_EQ(announced, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, InNamespaceRestarts,
    testing::Values(
        RestartCase{"BridgeBesideTheMainDefaultRoute",
                    {"route", "add", "default", "via", "10.9.0.2", "dev", "vz"},
                    {Path{true, {}}, Path{true, {}, {"vz"}}, Path{false, {}}}},
        RestartCase{"BridgeBesideAVPNsOwnTable",
                    {"route", "add", "default", "dev", "vz", "table", "51820"},
                    {Path{true, {}}, Path{true, {}, {"vz"}}, Path{false, {}}}},
        // A LAN without a default route: online all the same, and the bridge changes nothing either.
        RestartCase{"BridgeOnALANWithoutDefaultRoute", {}, {Path{true, {}}, Path{false, {}}}}),
    TestSupport::CaseName());

} // namespace
