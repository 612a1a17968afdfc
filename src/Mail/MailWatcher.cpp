#include "MailWatcher.h"

#include "GoogleOAuth.h"
#include "IMAPConnection.h"
#include "IMAPError.h"
#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "Values/SourceTexts.h"
#include "System/Secrets.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <limits>
#include <optional>

namespace MailWatcher {

namespace {

// Thrown inside a run where it notices that it was cancelled; it never leaves watch().
struct Cancelled {};

std::chrono::milliseconds milliseconds(double seconds)
{
    const double value = std::ceil(seconds * 1000.0);
    if (!(value > 0)) {
        return std::chrono::milliseconds(0);
    }
    // QTimer counts in int milliseconds.
    return std::chrono::milliseconds(
        static_cast<qint64>(std::min(value, static_cast<double>(std::numeric_limits<int>::max()))));
}

// Suspends until the timer fires or the token is cancelled, whichever is first. The coroutine is
// resumed from the event loop, never inside the timer's signal. The awaiter is copied on its way
// into co_await, so its copies share one state.
class TimerWait {
public:
    TimerWait(std::chrono::milliseconds duration, CancelToken cancel)
        : m_duration(duration), m_cancel(std::move(cancel)), m_state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return m_duration.count() == 0 || m_cancel.isCancelled(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        State* state = m_state.get();
        state->waiting = waiting;
        state->timer.setSingleShot(true);
        state->timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&state->timer, &QTimer::timeout, [state] { state->settle(); });
        state->timer.start(m_duration);
        // The timer is the link's context: the link ends with the wait.
        m_cancel.onCancel(&state->timer, [state] { state->settle(); });
    }

    void await_resume() const noexcept {}

private:
    struct State {
        std::coroutine_handle<> waiting;
        QTimer timer;
        bool settled = false;

        void settle()
        {
            if (settled) {
                return;
            }
            settled = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting = waiting] { waiting.resume(); },
                Qt::QueuedConnection);
        }
    };

    std::chrono::milliseconds m_duration;
    CancelToken m_cancel;
    std::shared_ptr<State> m_state;
};

// The last `count` of the UIDs, in the server's order.
std::vector<qint64> newest(const std::vector<qint64>& uids, std::size_t count)
{
    if (uids.size() <= count) {
        return uids;
    }
    return std::vector<qint64>(uids.end() - static_cast<std::ptrdiff_t>(count), uids.end());
}

// Whether the server refused the credential (see isSignInFailure).
bool refusesTheSignIn(const IMAPError& error)
{
    if (error.kind() != IMAPError::Kind::rejected) {
        return false;
    }
    const QString code = error.responseCode();
    if (code == QLatin1String("AUTHENTICATIONFAILED")) {
        return true;
    }
    // Not every server names the refusal: many answer a wrong password with a bare NO. Codes that
    // say the refusal is passing, or has nothing to do with the password, keep the ordinary
    // back-off: the same password may well be let in on the next try.
    static const QSet<QString> notThePassword{
        QStringLiteral("UNAVAILABLE"), QStringLiteral("INUSE"),        QStringLiteral("SERVERBUG"),
        QStringLiteral("LIMIT"),       QStringLiteral("CONTACTADMIN"), QStringLiteral("PRIVACYREQUIRED"),
    };
    const bool signingIn =
        error.command() == QLatin1String("LOGIN") || error.command() == QLatin1String("AUTHENTICATE");
    return signingIn && error.statusWord() == QLatin1String("NO") && !notThePassword.contains(code);
}

// What the server said about a refused sign-in that is worth showing after our words: its text when
// the response code says more than a wrong password (an ALERT, which must reach the user; an expired
// password; a full mailbox). A bare NO or AUTHENTICATIONFAILED only says what our words say.
QString signInDetail(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const IMAPError& error) {
        const QString code = error.responseCode();
        return code.isEmpty() || code == QLatin1String("AUTHENTICATIONFAILED") ? QString()
                                                                               : error.serverText();
    } catch (...) {
        return {};
    }
}

// One watch run: the state it keeps across its connections, and its reports.
class Run {
public:
    Run(MailAccount account, SourceCallbacks callbacks, CancelToken cancel, Options options)
        : m_account(std::move(account)), m_callbacks(std::move(callbacks)), m_cancel(std::move(cancel)),
          m_options(std::move(options)), m_delay(m_options.retryDelay)
    {
        if (!m_options.now) {
            m_options.now = [] {
                return QDateTime::currentDateTimeUtc();
            };
        }
        if (!m_options.sleep) {
            m_options.sleep = MailWatcher::sleep;
        }
    }

    std::unique_ptr<MailConnection> connect() const
    {
        if (m_options.connection) {
            return m_options.connection();
        }
        return std::make_unique<IMAPConnection>(m_account.host, m_account.port);
    }

    QCoro::Task<void> attempt(MailConnection* connection);
    QCoro::Task<void> receive(MailConnection* connection, std::vector<qint64> uids);
    QCoro::Task<void> fail(std::exception_ptr failure);

private:
    void checkCancelled() const
    {
        if (m_cancel.isCancelled()) {
            throw Cancelled{};
        }
    }
    void status(const SourceStatus& status) const
    {
        if (m_callbacks.status) {
            m_callbacks.status(status);
        }
    }
    void event(const SourceEvent& event) const
    {
        if (m_callbacks.event) {
            m_callbacks.event(event);
        }
    }
    QDateTime now() const { return m_options.now(); }
    const Defaults& defaults() const
    {
        return m_options.defaults ? *m_options.defaults : Defaults::standard();
    }

    const MailAccount m_account;
    const SourceCallbacks m_callbacks;
    const CancelToken m_cancel;
    Options m_options;

    std::optional<qint64> m_lastUID;       // the highest UID handled in INBOX
    std::optional<qint64> m_knownValidity; // UIDVALIDITY at the last sign-in
    double m_delay;                        // the next back-off wait
    bool m_idleRefused = false;            // the server answered IDLE with NO or BAD: poll instead
};

QCoro::Task<void> Run::attempt(MailConnection* connection)
{
    checkCancelled();
    event(SourceEvent::retry(std::nullopt));
    status(SourceStatus::connecting());

    const std::vector<IMAPResponse> responses = co_await connection->openInbox(m_account);
    const std::optional<qint64> validity =
        IMAPConnection::numberAfter(responses, QStringLiteral("UIDVALIDITY "));
    if (validity != m_knownValidity) {
        m_lastUID.reset(); // another mailbox behind the same name: its UIDs mean nothing to us
    }
    m_knownValidity = validity;

    if (!m_lastUID) {
        const QDateTime since = now().addMSecs(-qint64(Prefs::historySeconds(defaults()) * 1000));
        const std::vector<qint64> found =
            co_await connection->search(QStringLiteral("SINCE ") + imapDay(since));
        const qint64 uidNext = IMAPConnection::numberAfter(responses, QStringLiteral("UIDNEXT ")).value_or(1);
        co_await receive(connection, newest(found, catchUpLimit));
        const qint64 highest = found.empty() ? 0 : *std::max_element(found.begin(), found.end());
        m_lastUID = std::max(uidNext - 1, highest);
    }

    checkCancelled();
    status(SourceStatus::live());
    m_delay = m_options.retryDelay;
    bool useIdle = !m_idleRefused && connection->capabilities().contains(QStringLiteral("IDLE"));

    while (!m_cancel.isCancelled()) {
        const qint64 after = *m_lastUID;
        const std::vector<qint64> found =
            co_await connection->search(QStringLiteral("UID %1:*").arg(after + 1));
        // A range that starts above the highest UID is answered with that highest UID.
        std::vector<qint64> fresh;
        std::copy_if(found.begin(), found.end(), std::back_inserter(fresh),
                     [after](qint64 uid) { return uid > after; });
        co_await receive(connection, newest(fresh, cycleLimit));
        if (!fresh.empty()) {
            m_lastUID = *std::max_element(fresh.begin(), fresh.end()); // past the skipped ones too
        }

        if (useIdle) {
            bool refused = false;
            try {
                co_await connection->idle(idleRenewal);
            } catch (const IMAPError& error) {
                if (error.kind() != IMAPError::Kind::idleRejected) {
                    throw;
                }
                refused = true;
            }
            if (!refused) {
                continue;
            }
            // It announced IDLE and then refused it: poll, on this and every later connection.
            useIdle = false;
            m_idleRefused = true;
        }
        co_await m_options.sleep(pollInterval, m_cancel);
        if (m_cancel.isCancelled()) {
            break;
        }
        const std::vector<IMAPResponse> ignored =
            co_await connection->command(QStringLiteral("NOOP"), noopTimeout);
        Q_UNUSED(ignored);
    }
}

QCoro::Task<void> Run::receive(MailConnection* connection, std::vector<qint64> uids)
{
    checkCancelled();
    const std::vector<IncomingMessage> messages = co_await connection->fetch(uids, m_account);
    checkCancelled();
    event(SourceEvent::checked(now()));
    if (!messages.empty()) {
        const auto latest = std::max_element(messages.begin(), messages.end(),
                                             [](const auto& a, const auto& b) { return a.date < b.date; });
        event(SourceEvent::message(latest->date));
    }
    for (const IncomingMessage& message : messages) {
        checkCancelled();
        if (m_callbacks.deliver) {
            m_callbacks.deliver(message);
        }
    }
}

QCoro::Task<void> Run::fail(std::exception_ptr failure)
{
    const bool signIn = isSignInFailure(failure);
    const QString text = co_await statusText(failure, m_account);
    if (m_cancel.isCancelled()) {
        co_return;
    }
    status(SourceStatus::failed(text));
    const double wait = signIn ? signInFailureWait : m_delay;
    event(SourceEvent::retry(now().addMSecs(qint64(wait * 1000))));
    co_await m_options.sleep(wait, m_cancel);
    // A refused sign-in still counts for the back-off of the next ordinary failure.
    m_delay = std::min(m_delay * 2, longestBackOff);
}

} // namespace

QCoro::Task<void> watch(MailAccount account, SourceCallbacks callbacks, CancelToken cancel, Options options)
{
    Run run(std::move(account), std::move(callbacks), cancel, std::move(options));
    while (!cancel.isCancelled()) {
        std::unique_ptr<MailConnection> connection = run.connect();
        std::exception_ptr failure;
        {
            // Cancelling drops the connection at once: whatever the attempt waits for fails now. The
            // link ends with the attempt, before the connection goes.
            QObject attempt;
            cancel.onCancel(&attempt, [raw = connection.get()] { raw->close(); });
            try {
                co_await run.attempt(connection.get());
            } catch (...) {
                failure = std::current_exception();
            }
        }
        connection->close();
        connection.reset();
        if (failure && !cancel.isCancelled()) {
            co_await run.fail(failure);
        }
    }
}

QString imapDay(const QDateTime& date)
{
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("dd-MMM-yyyy"));
}

QCoro::Task<void> sleep(double seconds, CancelToken cancel)
{
    // Named: g++ 12 destroys a temporary awaiter of a co_await statement twice.
    TimerWait wait(milliseconds(seconds), std::move(cancel));
    co_await wait;
}

bool isSignInFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const GoogleOAuth::Failure&) {
        // Also what an account without any secret fails with.
        return true;
    } catch (const IMAPError& error) {
        return refusesTheSignIn(error);
    } catch (...) {
        return false;
    }
}

QString failureMessage(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const IMAPError& error) {
        return error.message();
    } catch (const GoogleOAuth::Failure& error) {
        return error.message();
    } catch (const GoogleOAuth::NetworkFailure& error) {
        return error.message();
    } catch (const Secrets::Failure& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QCoro::Task<QString> statusText(std::exception_ptr failure, MailAccount account)
{
    if (isSignInFailure(failure)) {
        const bool google = co_await account.usesGoogle();
        const QString ours = google ? SourceTexts::googleSignInExpired() : SourceTexts::signInFailed();
        const QString theirs = signInDetail(failure);
        co_return theirs.isEmpty() ? ours : ours + QStringLiteral(": ") + theirs;
    }
    co_return failureMessage(failure);
}

} // namespace MailWatcher
