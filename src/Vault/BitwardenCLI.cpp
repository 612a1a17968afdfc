#include "BitwardenCLI.h"

#include "ChildProcess.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <pwd.h>
#include <unistd.h>

#include <utility>

using VarnoletCore::VaultCode;

namespace BitwardenCLI {

namespace {

using Codes = std::vector<VaultCode>;
using Variables = std::vector<std::pair<QString, QString>>;

const QString kPasswordVariable = QStringLiteral("VARNOLET_BW_PASSWORD");
const QString kSessionVariable = QStringLiteral("BW_SESSION");

// Variables of the application's environment no `bw` child sees: they carry secrets or change
// what the client prints (BW_QUIET empties standard output, BW_RESPONSE wraps it in an envelope,
// BW_CLEANEXIT makes a failed command exit 0, BW_RAW and BW_PRETTY reshape it).
const char* const kDroppedVariables[] = {"BW_SESSION", "BW_QUIET",  "BW_RESPONSE",         "BW_CLEANEXIT",
                                         "BW_RAW",     "BW_PRETTY", "VARNOLET_BW_PASSWORD"};

// The search path of the probe's own children before anything was learnt.
const QString kMinimalPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin");

// The probe prints PATH between two lines holding only this marker, so that whatever the
// start-up files print before or after it is never read as part of the path.
const QString kMarker = QStringLiteral("varnolet-search-path");

Settings& mutableSettings()
{
    static Settings current;
    return current;
}

// --- The search path ------------------------------------------------------------------------

// The outcome of a background job, shared with its waiters: they resume from the event loop
// after the job's signal, when the job itself may already be gone.
template <typename T> struct Outcome {
    T value{};
    std::exception_ptr error;
    bool done = false;
    bool abandoned = false;
};

class PathProbe : public QObject {
    Q_OBJECT
public:
    QCoro::Task<void> task;
    std::shared_ptr<Outcome<QString>> outcome = std::make_shared<Outcome<QString>>();

signals:
    void finished();
};

struct PathState {
    std::optional<QString> path;
    QPointer<PathProbe> running;
    quint64 generation = 0; // bumped by setSettings(): a probe started before is not kept
};

PathState& pathState()
{
    static PathState state;
    return state;
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

// Only what every search path needs: an entry that is not absolute (an empty or "." one among
// them) makes the environment utility search the application's working folder.
void appendEntries(QStringList& entries, const QStringList& candidates)
{
    for (const QString& entry : candidates) {
        if (entry.startsWith(u'/') && !hasControlCharacter(entry) && !entries.contains(entry)) {
            entries.append(entry);
        }
    }
}

QString userShell(const Settings& settings)
{
    if (const std::optional<QString>& shell = settings.shell) {
        return *shell;
    }
    QString shell;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_shell) {
        shell = QString::fromLocal8Bit(found->pw_shell);
    }
    const QFileInfo info(shell);
    if (shell.isEmpty() || !info.isAbsolute() || !info.isFile() || !info.isExecutable()) {
        return QStringLiteral("/bin/sh");
    }
    return shell;
}

// The probe's children get only what a login needs, never the application's environment: a
// shell runs code from BASH_ENV or ENV and takes exported functions (BASH_FUNC_printf%%) in place
// of commands; npm runs NODE_OPTIONS.
QProcessEnvironment minimalEnvironment(const QString& shell, const QString& searchPath)
{
    const QProcessEnvironment app = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const char* name : {"HOME", "USER", "LOGNAME", "LANG"}) {
        if (app.contains(QLatin1String(name))) {
            env.insert(QLatin1String(name), app.value(QLatin1String(name)));
        }
    }
    for (const QString& name : app.keys()) {
        if (name.startsWith(QLatin1String("LC_"))) {
            env.insert(name, app.value(name));
        }
    }
    env.insert(QStringLiteral("SHELL"), shell);
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    env.insert(QStringLiteral("PATH"), searchPath);
    return env;
}

// The text between the two marker lines of the probe's output; nothing when they are missing.
std::optional<QString> markedPath(const QByteArray& output)
{
    const QByteArray marker = "\n" + kMarker.toUtf8() + "\n";
    const qsizetype begin = output.indexOf(marker);
    if (begin < 0) {
        return std::nullopt;
    }
    const qsizetype start = begin + marker.size();
    const qsizetype end = output.indexOf(marker, start);
    if (end < 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(output.mid(start, end - start));
}

QCoro::Task<QString> probe(Settings settings)
{
    QStringList entries;
    const QString shell = userShell(settings);
    const QString command =
        QStringLiteral("printf '\\n%s\\n%s\\n%s\\n' ") + kMarker + QStringLiteral(" \"$PATH\" ") + kMarker;
    try {
        const QStringList arguments{QStringLiteral("-l"), QStringLiteral("-c"), command};
        const ChildProcess::Result result = co_await ChildProcess::execute(
            shell, arguments, minimalEnvironment(shell, kMinimalPath), settings.probeTimeout, settings.grace);
        if (!result.timedOut && !result.signalled && result.status == 0) {
            if (const std::optional<QString> found = markedPath(result.out)) {
                appendEntries(entries, found->split(u':'));
            }
        }
    } catch (const ChildProcess::LaunchError&) {
    }
    const QString home = QDir::homePath();
    appendEntries(entries,
                  {QDir::cleanPath(home + QStringLiteral("/.local/bin")), QStringLiteral("/usr/local/bin"),
                   QStringLiteral("/usr/bin"), QStringLiteral("/bin")});

    // Where `npm install -g` puts the client; nothing when npm is missing or fails.
    try {
        const QStringList arguments{QStringLiteral("npm"), QStringLiteral("prefix"), QStringLiteral("-g")};
        const ChildProcess::Result result = co_await ChildProcess::execute(
            settings.env, arguments, minimalEnvironment(shell, entries.join(u':')), settings.probeTimeout,
            settings.grace);
        if (!result.timedOut && !result.signalled && result.status == 0) {
            const QString prefix = QString::fromUtf8(result.out).trimmed();
            if (!prefix.isEmpty() && !prefix.contains(u'\n')) {
                appendEntries(entries, {QDir::cleanPath(prefix + QStringLiteral("/bin"))});
            }
        }
    } catch (const ChildProcess::LaunchError&) {
    }
    co_return entries.join(u':');
}

QCoro::Task<void> runProbe(PathProbe* job, quint64 generation, Settings settings)
{
    const std::shared_ptr<Outcome<QString>> outcome = job->outcome;
    outcome->value = co_await probe(std::move(settings));
    outcome->done = true;
    PathState& state = pathState();
    if (state.generation == generation) {
        state.path = outcome->value;
    }
    emit job->finished();
    job->deleteLater();
}

// --- Running `bw` ----------------------------------------------------------------------------

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(static_cast<double>(duration.count()) / 1000.0);
}

// The client's first message line. For the commands whose standard output is the session key
// or the whole vault, only standard error is read: their output must never become a message.
QString failureMessage(const ChildProcess::Result& result, bool outputIsSecret)
{
    if (!result.signalled && result.status == 127) {
        return QStringLiteral("Bitwarden CLI not found");
    }
    const QByteArray& text = !result.err.isEmpty() || outputIsSecret ? result.err : result.out;
    const QStringList lines = QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        return QStringLiteral("bw exited with ") + QString::number(result.status);
    }
    // Cut, for a label and its tool tip, never inside a surrogate pair.
    QString line = lines.first();
    if (line.size() > messageLength) {
        line.truncate(line.at(messageLength - 1).isHighSurrogate() ? messageLength - 1 : messageLength);
    }
    return line;
}

QCoro::Task<QByteArray> run(QStringList arguments, Variables extra, std::chrono::milliseconds timeout,
                            bool outputIsSecret = false, std::optional<qsizetype> outputLimit = std::nullopt)
{
    const QString searchPath = co_await path();
    const Settings settings = mutableSettings();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : kDroppedVariables) {
        env.remove(QLatin1String(name));
    }
    env.insert(QStringLiteral("PATH"), searchPath);
    for (const auto& [name, value] : extra) {
        env.insert(name, value);
    }
    QStringList command{QStringLiteral("bw")};
    command += arguments;
    command += QStringLiteral("--nointeraction");

    ChildProcess::Result result;
    try {
        const ChildProcess::Limits limits{outputLimit.value_or(settings.outputLimit), settings.errorLimit};
        const ChildProcess::Output output =
            outputIsSecret ? ChildProcess::Output::secret : ChildProcess::Output::plain;
        result = co_await ChildProcess::execute(settings.env, command, env, timeout, settings.grace, limits,
                                                output);
    } catch (const ChildProcess::LaunchError& error) {
        throw Failure(error.message());
    }
    const auto zero = qScopeGuard([&result, outputIsSecret] {
        if (outputIsSecret) {
            SecretBuffer::wipe(result.out);
        }
    });
    if (result.overflowed) {
        throw Failure(overflowText());
    }
    if (result.timedOut) {
        // Whatever it printed before it was stopped may be half a key or half a vault.
        throw Failure(QStringLiteral("Bitwarden CLI did not answer within ") + seconds(timeout) +
                      QStringLiteral(" seconds"));
    }
    if (!result.signalled && result.status == 0) {
        co_return std::exchange(result.out, QByteArray());
    }
    throw Failure(failureMessage(result, outputIsSecret));
}

QCoro::Task<void> lock()
{
    try {
        const QStringList arguments{QStringLiteral("lock")};
        co_await run(arguments, {}, mutableSettings().timeout);
    } catch (const std::exception&) {
    }
}

// --- The import --------------------------------------------------------------------------------

class ImportJob : public QObject {
    Q_OBJECT
public:
    QCoro::Task<void> task;
    std::shared_ptr<Outcome<Codes>> outcome = std::make_shared<Outcome<Codes>>();

    void abandon()
    {
        if (!outcome->done && !outcome->abandoned) {
            outcome->abandoned = true;
            emit settled();
        }
    }

signals:
    void settled();
};

struct Decoded {
    Codes codes;
    std::exception_ptr error;
};

// Runs on a worker thread.
Decoded decodeList(const QByteArray* list)
{
    Decoded out;
    try {
        out.codes = VaultCode::fromBitwarden(
            std::string_view(list->constData(), static_cast<std::size_t>(list->size())));
    } catch (...) {
        out.error = std::current_exception();
    }
    return out;
}

// A large vault takes a noticeable time to decode; the main thread goes on meanwhile. (No lambda:
// g++ 12 mishandles a lambda that takes over a coroutine's parameter.)
//
// The listing holds every item of the vault, passwords and TOTP secrets included: it is zeroed once
// decoded. The decoding reads it where it lies, so no copy of it is made.
QCoro::Task<Codes> decode(QByteArray list)
{
    const auto zero = qScopeGuard([&list] { SecretBuffer::wipe(list); });
    const Decoded decoded = co_await QtConcurrent::run(decodeList, &list);
    if (decoded.error) {
        std::rethrow_exception(decoded.error);
    }
    co_return decoded.codes;
}

QCoro::Task<Codes> importSteps(SecretBuffer password, SecretBuffer session)
{
    const Settings settings = mutableSettings();
    SecretBuffer key = session.trimmed();
    const Status before = co_await status();
    // The client is left as it was found: locked again only when this import unlocked it. A
    // pasted session belongs to the user and is never locked, even one of only spaces.
    const bool relock = session.isEmpty() && before.state != QLatin1String("unlocked");

    if (key.isEmpty()) {
        const QStringList arguments{QStringLiteral("unlock"), QStringLiteral("--passwordenv"),
                                    kPasswordVariable, QStringLiteral("--raw")};
        // The password's own buffer is zeroed below. The child's environment holds a copy, and the
        // copies Qt makes of that to hand it over are Qt's: those are not zeroed.
        Variables extra{{kPasswordVariable, password.view().toString()}};
        const auto zero = qScopeGuard([&extra] { SecretBuffer::wipe(extra.front().second); });
        QByteArray unlocked;
        try {
            unlocked = co_await run(arguments, extra, settings.timeout, true);
        } catch (...) {
            password.clear();
            throw;
        }
        QString decoded = QString::fromUtf8(unlocked);
        key.assign(QStringView(decoded).trimmed());
        SecretBuffer::wipe(decoded);
        SecretBuffer::wipe(unlocked);
    }
    password.clear();
    session.clear();

    QByteArray list;
    std::exception_ptr failure;
    try {
        Variables extra{{kSessionVariable, key.view().toString()}};
        const auto zero = qScopeGuard([&extra] { SecretBuffer::wipe(extra.front().second); });
        const QStringList sync{QStringLiteral("sync")};
        co_await run(sync, extra, settings.timeout);
        const QStringList listItems{QStringLiteral("list"), QStringLiteral("items")};
        list = co_await run(listItems, extra, settings.listTimeout, true, settings.listLimit);
    } catch (...) {
        failure = std::current_exception();
    }
    key.clear();
    if (relock) {
        co_await lock();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }

    Codes codes;
    try {
        codes = co_await decode(std::move(list));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (relock) {
            co_await lock();
        }
        std::rethrow_exception(failure);
    }
    co_return codes;
}

QCoro::Task<void> runImport(ImportJob* job, SecretBuffer password, SecretBuffer session)
{
    const std::shared_ptr<Outcome<Codes>> outcome = job->outcome;
    try {
        outcome->value = co_await importSteps(std::move(password), std::move(session));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (!outcome->abandoned) {
        emit job->settled();
    }
    job->deleteLater();
}

} // namespace

// --- Regions and status ------------------------------------------------------------------------

QString overflowText()
{
    return QStringLiteral("Bitwarden CLI printed more than expected");
}

const std::array<Region, 2>& Region::all()
{
    static const std::array<Region, 2> regions{Region(Id::us), Region(Id::eu)};
    return regions;
}

QString Region::rawValue() const
{
    return m_id == Id::us ? QStringLiteral("US") : QStringLiteral("EU");
}

QString Region::domain() const
{
    return m_id == Id::us ? QStringLiteral("bitwarden.com") : QStringLiteral("bitwarden.eu");
}

QString Region::vaultHost() const
{
    return QStringLiteral("vault.") + domain();
}

QString Region::server() const
{
    return QStringLiteral("https://") + vaultHost();
}

size_t qHash(Region region, size_t seed)
{
    return ::qHash(static_cast<int>(region.id()), seed);
}

QString defaultServer()
{
    return QStringLiteral("https://") + Region::us().domain();
}

std::optional<Region> Status::region() const
{
    // By host, not by substring: "https://bitwarden.company.example" is a server of its own.
    const QString host = QUrl(server).host();
    for (const Region& region : Region::all()) {
        if (!host.isEmpty() && (host == region.domain() || host.endsWith(u'.' + region.domain()))) {
            return region;
        }
    }
    return std::nullopt;
}

// --- Operations --------------------------------------------------------------------------------

const Settings& settings()
{
    return mutableSettings();
}

void setSettings(Settings settings)
{
    mutableSettings() = std::move(settings);
    PathState& state = pathState();
    state.path.reset();
    state.running = nullptr;
    ++state.generation;
}

// The values are copied before co_return: QCoro 0.8 moves from any non-const lvalue handed to
// co_return, which would empty the kept path and the outcome the other waiters still read.
QCoro::Task<QString> path()
{
    if (const std::optional<QString>& fixed = mutableSettings().path) {
        const QString copy = *fixed;
        co_return copy;
    }
    PathState& state = pathState();
    if (state.path) {
        const QString copy = *state.path;
        co_return copy;
    }
    if (!state.running) {
        auto* job = new PathProbe;
        state.running = job;
        job->task = runProbe(job, state.generation, mutableSettings());
    }
    PathProbe* const job = state.running;
    const std::shared_ptr<Outcome<QString>> outcome = job->outcome;
    if (!outcome->done) {
        co_await qCoro(job, &PathProbe::finished);
    }
    const QString copy = outcome->value;
    co_return copy;
}

QCoro::Task<Status> status()
{
    const Settings settings = mutableSettings();
    Status status;
    QByteArray output;
    try {
        const QStringList arguments{QStringLiteral("--version")};
        output = co_await run(arguments, {}, settings.timeout);
    } catch (const std::exception&) {
        co_return status;
    }
    status.version = QString::fromUtf8(output).trimmed();
    try {
        const QStringList arguments{QStringLiteral("status")};
        output = co_await run(arguments, {}, settings.timeout);
    } catch (const std::exception&) {
        co_return status;
    }
    const QJsonDocument document = QJsonDocument::fromJson(output);
    if (!document.isObject()) {
        co_return status;
    }
    const QJsonObject object = document.object();
    if (const QJsonValue server = object.value(QLatin1String("serverUrl")); server.isString()) {
        status.server = server.toString();
    }
    if (const QJsonValue email = object.value(QLatin1String("userEmail")); email.isString()) {
        status.email = email.toString();
    }
    if (const QJsonValue state = object.value(QLatin1String("status")); state.isString()) {
        status.state = state.toString();
    }
    co_return status;
}

QCoro::Task<void> setServer(Region region)
{
    const QStringList arguments{QStringLiteral("config"), QStringLiteral("server"), region.server()};
    co_await run(arguments, {}, mutableSettings().timeout);
}

QCoro::Task<Codes> importCodes(SecretBuffer password, SecretBuffer session, CancelToken stop)
{
    // The import runs on its own, so that stopping the wait neither kills the running command nor
    // skips the relock after it.
    auto* job = new ImportJob;
    const std::shared_ptr<Outcome<Codes>> outcome = job->outcome;
    job->task = runImport(job, std::move(password), std::move(session));
    if (!outcome->done) {
        stop.onCancel(job, [job] { job->abandon(); });
        co_await qCoro(job, &ImportJob::settled);
    }
    if (outcome->abandoned) {
        throw CancelToken::Cancelled();
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    co_return std::move(outcome->value);
}

} // namespace BitwardenCLI

#include "BitwardenCLI.moc"
