// Before any Qt header: GLib names a struct member "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "Secrets.h"
#include "RegularFile.h"
#include "SecretBuffer.h"

#include "Values/WholeFile.h"

#include <VarnoletCore/Text.h>

#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QPromise>
#include <QStringDecoder>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace Secrets {

namespace {

const char* const kService = "com.tolvane.varnolet";

// Our own schema: exactly the two attributes. libsecret records the schema's name on the items it
// creates (as "xdg:schema"); searches do not require it, so items that other tools stored under
// the same service and account are found as well.
const SecretSchema* schema()
{
    static const SecretSchema value = {
        "com.tolvane.varnolet.Password",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

// An unlock prompt is a window of its own; the user gets this long to answer it before the
// request is cancelled. Calls that need no prompt are bounded by D-Bus's own reply time-out.
std::atomic<std::int64_t> deadlineMs{60'000};
// How long a cancelled call gets to answer its cancellation.
constexpr std::int64_t kAnswerGraceMs = 3'000;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using Ref = std::unique_ptr<T, ObjectUnref>;

struct HashUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemList {
    GList* items = nullptr;
    ItemList() = default;
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

Status statusOf(const GError* error)
{
    if (error == nullptr) {
        return Code::success;
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) {
        return Code::cancelled;
    }
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return Code::interactionNotAllowed;
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_FAILED:
            return Code::notAvailable;
        default:
            break;
        }
        // The service's own IsLocked error name, in case it arrives unmapped.
        if (g_dbus_error_is_remote_error(error)) {
            gchar* name = g_dbus_error_get_remote_error(error);
            const bool locked = g_strcmp0(name, "org.freedesktop.Secret.Error.IsLocked") == 0;
            g_free(name);
            if (locked) {
                return Code::interactionNotAllowed;
            }
        }
        return Code::internal;
    }
    // No session bus to connect to, or a connection that closed under us.
    if (error->domain == G_IO_ERROR &&
        (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CLOSED ||
         error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_TIMED_OUT ||
         error->code == G_IO_ERROR_FAILED || error->code == G_IO_ERROR_INVALID_ARGUMENT ||
         error->code == G_IO_ERROR_CONNECTION_CLOSED || error->code == G_IO_ERROR_BROKEN_PIPE)) {
        return Code::notAvailable;
    }
    return Code::internal;
}

// Cancelled once, when the process ends: every request under way or started later is cancelled
// with it, so that the worker thread can be joined without waiting for an open prompt.
GCancellable* shutdown()
{
    static GCancellable* const cancellable = g_cancellable_new();
    return cancellable;
}

void cancelOther(GCancellable*, gpointer other)
{
    g_cancellable_cancel(static_cast<GCancellable*>(other));
}

// What a call of a request answers into: its result, or that the request gave up waiting for one.
// The call holds it as its callback's data, so one given up on is never freed (see Request).
struct Answer {
    GMainLoop* loop = nullptr;
    GAsyncResult* result = nullptr;
    std::atomic<bool> abandoned{false};
};

// A source that fires once its ready time is set, from any thread (g_source_set_ready_time is
// thread-safe): the grace period after a cancellation, which may come from the thread that ends
// the process.
GSourceFuncs* onceReady()
{
    static GSourceFuncs funcs = {
        nullptr,
        nullptr,
        [](GSource*, GSourceFunc callback, gpointer data) -> gboolean { return callback(data); },
        nullptr,
        nullptr,
        nullptr,
    };
    return &funcs;
}

// Runs the asynchronous libsecret calls of one request on a private main context, so that the
// caller's own event loop does not run meanwhile and every wait is bounded: at the deadline the
// request is cancelled, which also dismisses an open prompt.
//
// A cancelled call is meant to answer at once with G_IO_ERROR_CANCELLED, but libsecret does not
// always answer a prompt cancelled at the wrong moment (it logs "g_task_return_error: assertion
// 'error != NULL' failed" and never calls back). So the wait after a cancellation is bounded too:
// when no answer has come within the grace period, the call is given up on. Its context is then
// never run again, so its callback can never run; the little it holds (the answer, the context)
// stays allocated, and the thread goes on with the next request.
class Request {
public:
    Request() : m_context(g_main_context_new()), m_cancellable(g_cancellable_new()), m_answer(new Answer)
    {
        m_answer->loop = g_main_loop_new(m_context, FALSE);
        m_grace = g_source_new(onceReady(), sizeof(GSource));
        g_source_set_callback(
            m_grace,
            [](gpointer data) -> gboolean {
                auto* answer = static_cast<Answer*>(data);
                answer->abandoned = true;
                g_main_loop_quit(answer->loop);
                return G_SOURCE_REMOVE;
            },
            m_answer, nullptr);
        g_source_attach(m_grace, m_context);
        // Before the link to the process's end: if that has come already, this runs at once.
        m_graceLink = g_cancellable_connect(m_cancellable, G_CALLBACK(startGrace), m_grace, nullptr);
        m_shutdownLink = g_cancellable_connect(shutdown(), G_CALLBACK(cancelOther), m_cancellable, nullptr);
        g_main_context_push_thread_default(m_context);
        m_deadline = g_timeout_source_new(guint(deadlineMs.load()));
        g_source_set_callback(
            m_deadline,
            [](gpointer cancellable) -> gboolean {
                g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
                return G_SOURCE_REMOVE;
            },
            m_cancellable, nullptr);
        g_source_attach(m_deadline, m_context);
    }

    ~Request()
    {
        // Waits for a cancellation handler running on another thread.
        g_cancellable_disconnect(shutdown(), m_shutdownLink);
        g_cancellable_disconnect(m_cancellable, m_graceLink);
        for (GSource* source : {m_deadline, m_grace}) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        g_object_unref(m_cancellable);
        g_main_context_pop_thread_default(m_context);
        // A call given up on still has the answer as its data.
        if (!m_answer->abandoned || m_answer->result != nullptr) {
            if (m_answer->result != nullptr) {
                g_object_unref(m_answer->result);
            }
            g_main_loop_unref(m_answer->loop);
            delete m_answer;
        }
        g_main_context_unref(m_context);
    }

    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }
    // The callback of every call; `answer()` is its data.
    static void ready(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* answer = static_cast<Answer*>(data);
        answer->result = G_ASYNC_RESULT(g_object_ref(result));
        g_main_loop_quit(answer->loop);
    }
    gpointer answer() const { return m_answer; }

    // Waits for the call started with `ready` and `answer()`, then hands its result to `call` (a
    // libsecret *_finish call taking the result and an error slot) and maps the error. A call given
    // up on is cancelled.
    template <typename Finish> Status finish(Finish&& call)
    {
        GAsyncResult* result = wait();
        if (result == nullptr) {
            return Code::cancelled;
        }
        GError* raw = nullptr;
        call(result, &raw);
        return statusOf(Error(raw).get());
    }

private:
    static void startGrace(GCancellable*, gpointer grace)
    {
        g_source_set_ready_time(static_cast<GSource*>(grace),
                                g_get_monotonic_time() + G_TIME_SPAN_MILLISECOND * kAnswerGraceMs);
    }

    // Its answer, or null once the grace period after a cancellation has passed without one.
    GAsyncResult* wait()
    {
        if (m_answer->result != nullptr) {
            g_object_unref(m_answer->result);
            m_answer->result = nullptr;
        }
        while (m_answer->result == nullptr && !m_answer->abandoned) {
            g_main_loop_run(m_answer->loop);
        }
        return m_answer->result;
    }

    GMainContext* m_context;
    GCancellable* m_cancellable;
    Answer* m_answer;
    GSource* m_deadline;
    GSource* m_grace;
    gulong m_graceLink = 0;
    gulong m_shutdownLink = 0;
};

// The process's shared Secret Service connection, with an open session for transferring secrets.
// Fetched on the caller's own context, so that the connection's signals are delivered by the
// thread's event loop and not queued on a request's private context. It makes no prompt, and its
// D-Bus calls are bounded by their reply time-out.
Ref<SecretService> connect(Status& status)
{
    GError* raw = nullptr;
    Ref<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    status = service ? Code::success : statusOf(Error(raw).get());
    return service;
}

std::unique_ptr<GHashTable, HashUnref> attributes(const QByteArray& key)
{
    return std::unique_ptr<GHashTable, HashUnref>(
        secret_attributes_build(schema(), "service", kService, "account", key.constData(), nullptr));
}

Value textValue(const QByteArray& data)
{
    return Value(secret_value_new(data.constData(), data.size(), "text/plain"));
}

// Far more than the passwords of any number of mail accounts.
constexpr qsizetype kLegacyFileBytes = 16 * 1024 * 1024;

// Every lookup this process has started, for lookupCount().
std::atomic<std::uint64_t> lookups{0};

// The items stored under a key, unlocked where that is possible, with the connection and the
// request that found them (the items are used within that request).
class Lookup {
public:
    Lookup(const QString& key, SecretSearchFlags flags) : m_service(connect(m_status))
    {
        lookups.fetch_add(1, std::memory_order_relaxed);
        if (!m_service) {
            return;
        }
        auto query = attributes(key.toUtf8());
        secret_service_search(m_service.get(), schema(), query.get(),
                              static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_UNLOCK),
                              m_request.cancellable(), &Request::ready, m_request.answer());
        m_status = m_request.finish([&](GAsyncResult* result, GError** error) {
            m_items.items = secret_service_search_finish(m_service.get(), result, error);
        });
    }

    Status status() const { return m_status; }
    Request& request() { return m_request; }
    GList* items() const { return m_items.items; }

private:
    Status m_status = Code::success;
    Ref<SecretService> m_service; // before the request: fetched on the caller's own context
    Request m_request;
    ItemList m_items;
};

// The one thread that makes the awaitable requests, in the order they were queued. One thread, so
// that requests keep their order (a removal queued before a new password never deletes it) and an
// open unlock prompt holds up only other keyring requests. Made on first use; at exit what is queued
// gets a moment to finish, then the request under way is cancelled and the thread joined.
class Worker {
public:
    static Worker& instance()
    {
        static Worker worker;
        return worker;
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    ~Worker()
    {
        {
            std::unique_lock lock(m_mutex);
            m_stopping = true;
            // What was asked before the end (a sheet's take-back at quit) gets a moment to be
            // carried out; an unlock prompt open then does not hold the exit up beyond it.
            m_idle.wait_for(lock, kExitDrain, [this] { return m_jobs.empty() && !m_running; });
        }
        g_cancellable_cancel(shutdown());
        m_wake.notify_one();
        m_thread.join();
    }

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

private:
    Worker() : m_thread([this] { run(); }) {}

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty()) {
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_running = true;
            }
            job();
            {
                const std::lock_guard lock(m_mutex);
                m_running = false;
            }
            m_idle.notify_all();
        }
    }

    static constexpr std::chrono::seconds kExitDrain{2};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_running = false;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // last: started once the rest is there
};

// Queues `job` to the worker; the future carries its result or its exception.
template <typename T> QFuture<T> queued(std::function<T()> job)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    Worker::instance().post([promise, job = std::move(job)] {
        try {
            if constexpr (std::is_void_v<T>) {
                job();
            } else {
                promise->addResult(job());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace

Failure::Failure(Status status)
    : m_status(status), m_what("The Keychain request failed (" + std::to_string(status) + ").")
{
}

QString Failure::message() const
{
    return QString::fromStdString(m_what);
}

Status systemUpdate(const QString& key, const QByteArray& data)
{
    Lookup lookup(key, SECRET_SEARCH_ALL);
    if (lookup.status() != Code::success) {
        return lookup.status();
    }
    if (lookup.items() == nullptr) {
        return Code::itemNotFound;
    }
    const Value value = textValue(data);
    for (GList* node = lookup.items(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            return Code::interactionNotAllowed;
        }
        Request& request = lookup.request();
        secret_item_set_secret(item, value.get(), request.cancellable(), &Request::ready, request.answer());
        const Status status = request.finish([&](GAsyncResult* result, GError** error) {
            secret_item_set_secret_finish(item, result, error);
        });
        if (status != Code::success) {
            return status;
        }
    }
    return Code::success;
}

Status systemAdd(const QString& key, const QByteArray& data)
{
    Status status = Code::success;
    const Ref<SecretService> service = connect(status);
    if (!service) {
        return status;
    }
    Request request;
    auto query = attributes(key.toUtf8());
    const Value value = textValue(data);
    const QByteArray label = QStringLiteral("Varnolet: %1").arg(key).toUtf8();
    secret_service_store(service.get(), schema(), query.get(), SECRET_COLLECTION_DEFAULT, label.constData(),
                         value.get(), request.cancellable(), &Request::ready, request.answer());
    return request.finish([&](GAsyncResult* result, GError** error) {
        secret_service_store_finish(service.get(), result, error);
    });
}

void setBlocking(const QString& value, const QString& key)
{
    setBlocking(value, key, systemUpdate, systemAdd);
}

void setBlocking(const QString& value, const QString& key, const Write& update, const Write& add)
{
    // The UTF-8 copy is the secret too: zeroed once written, whatever the answer.
    QByteArray data = value.toUtf8();
    Status status = update(key, data);
    if (status == Code::itemNotFound) {
        status = add(key, data);
    }
    SecretBuffer::wipe(data);
    if (status != Code::success) {
        throw Failure(status);
    }
}

std::optional<QString> readBlocking(const QString& key)
{
    Lookup lookup(key, SECRET_SEARCH_LOAD_SECRETS);
    if (lookup.status() != Code::success) {
        throw Failure(lookup.status());
    }
    if (lookup.items() == nullptr) {
        return std::nullopt;
    }
    auto* item = static_cast<SecretItem*>(lookup.items()->data);
    // A locked item is there but unreadable: that is a failure, never "nothing stored".
    if (secret_item_get_locked(item)) {
        throw Failure(Code::interactionNotAllowed);
    }
    Value value(secret_item_get_secret(item));
    if (!value) {
        // The item's locked flag may be stale (its change signal not yet delivered), and the service
        // leaves locked items out of a batch read without saying so: ask for this one alone.
        Request& request = lookup.request();
        secret_item_load_secret(item, request.cancellable(), &Request::ready, request.answer());
        const Status status = request.finish([&](GAsyncResult* result, GError** error) {
            secret_item_load_secret_finish(item, result, error);
        });
        if (status != Code::success) {
            throw Failure(status);
        }
        value.reset(secret_item_get_secret(item));
        if (!value) {
            throw Failure(Code::interactionNotAllowed);
        }
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    if (decoder.hasError()) {
        throw Failure(Code::decode);
    }
    return text;
}

void removeBlocking(const QString& key)
{
    // Item by item: libsecret's own clear skips locked items and still answers success.
    Lookup lookup(key, SECRET_SEARCH_ALL);
    if (lookup.status() != Code::success) {
        throw Failure(lookup.status());
    }
    for (GList* node = lookup.items(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        Request& request = lookup.request();
        secret_item_delete(item, request.cancellable(), &Request::ready, request.answer());
        const Status status = request.finish(
            [&](GAsyncResult* result, GError** error) { secret_item_delete_finish(item, result, error); });
        if (status != Code::success) {
            throw Failure(status);
        }
    }
}

// The futures are named: g++ 12 destroys a temporary awaiter of a co_await statement twice.
QCoro::Task<void> set(QString value, QString key)
{
    QFuture<void> done = queued<void>([value, key] { setBlocking(value, key); });
    co_await done;
}

QCoro::Task<std::optional<QString>> read(QString key)
{
    QFuture<std::optional<QString>> answer =
        queued<std::optional<QString>>([key] { return readBlocking(key); });
    std::optional<QString> text = co_await answer;
    co_return text;
}

QCoro::Task<void> remove(QString key)
{
    QFuture<void> done = queued<void>([key] { removeBlocking(key); });
    co_await done;
}

QCoro::Task<void> run(std::function<void()> job)
{
    QFuture<void> done = queued<void>(std::move(job));
    co_await done;
}

QCoro::Task<Migration> migrate()
{
    QFuture<Migration> answer = queued<Migration>([] { return migrateFile(); });
    const Migration migration = co_await answer;
    co_return migration;
}

void setDeadline(std::chrono::milliseconds deadline)
{
    deadlineMs.store(deadline.count());
}

std::uint64_t lookupCount()
{
    return lookups.load(std::memory_order_relaxed);
}

bool isMailCredentialKey(const QString& key)
{
    QString credential = key;
    if (credential.endsWith(QLatin1String("#google"))) {
        credential.chop(7);
    }
    const qsizetype at = credential.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == credential.size() - 1) {
        return false;
    }
    const QString host = credential.mid(at + 1);
    if (host.contains(QLatin1Char('#')) || host.contains(QLatin1Char('/'))) {
        return false;
    }
    for (const QChar c : key) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    const std::string utf8 = key.toStdString();
    return VarnoletCore::Text::lowercased(utf8) == utf8;
}

QString legacyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Varnolet/passwords.json");
}

Migration migrateFile()
{
    return migrateFile(systemUpdate, systemAdd, [](const char* line) {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    });
}

Migration migrateFile(const Write& update, const Write& add, const std::function<void(const char*)>& log)
{
    // Any program of the user can put something at this path: a FIFO there must not hold up every
    // start and the keyring worker.
    const std::optional<QByteArray> bytes = RegularFile::open(legacyFilePath()).read(kLegacyFileBytes);
    if (!bytes) {
        return Migration::NoFile;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return Migration::Unreadable;
    }
    const QJsonObject object = document.object();
    std::vector<std::pair<QString, QString>> credentials;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            return Migration::Unreadable;
        }
        // Only mail credentials ever lived in this file. Anything else (the vault, the OAuth
        // client) must not be overwritten from a file any program of this user can write.
        if (isMailCredentialKey(it.key())) {
            credentials.emplace_back(it.key(), it.value().toString());
        }
    }

    const auto fail = [&] {
        log("Varnolet: moving passwords.json into the Keychain failed; retrying at next launch");
        return Migration::Failed;
    };
    try {
        // Only keys the keyring holds nothing under are written: what it holds is newer than the
        // file (moved at an earlier start, or changed by the user since).
        std::vector<bool> written;
        for (const auto& [key, value] : credentials) {
            written.push_back(!readBlocking(key).has_value());
            if (written.back()) {
                setBlocking(value, key, update, add);
            }
        }
        for (std::size_t i = 0; i < credentials.size(); ++i) {
            const std::optional<QString> stored = readBlocking(credentials[i].first);
            if (!stored || (written[i] && *stored != credentials[i].second)) {
                return fail();
            }
        }
    } catch (const Failure&) {
        return fail();
    }
    const QString path = legacyFilePath();
    const int removeError = ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : errno;
    if (removeError != 0 && removeError != ENOENT) {
        const QString line =
            QStringLiteral("Varnolet: the passwords of “%1” are in the keyring, but the file "
                           "could not be removed (%2): it still holds them in plain text.")
                .arg(path, WholeFile::reason(removeError));
        log(line.toLocal8Bit().constData());
        return Migration::Stuck;
    }
    return Migration::Moved;
}

} // namespace Secrets
