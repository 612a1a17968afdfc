/*
 * Runs a private Dovecot IMAP server for the tests, built entirely under one temporary folder. The
 * constructor picks a free loopback port, then `Impl::prepare` writes the certificate, key,
 * password and token files and a configuration for that port. `Impl::start` forks the master in
 * its own session, and `waitUntilReady` polls the port until it connects. All state is shared
 * through `Impl`: the port, the master pid (-1 when nothing runs) and a delivery counter. Mail
 * goes straight into the Maildir on disk, counts come from file names, and process queries and
 * signals target the master's process group.
 */
#include "Dovecot.h"

#include "TestCA.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Called by `execv` with this exact path, so `PATH` is never searched.
const char* const kDovecot = "/usr/sbin/dovecot";

// Binding to port 0 lets the kernel choose a port, which `getsockname` then reads back. The port
// is only known free at that moment, which is why the constructor retries.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Short-circuiting skips `bind` when `socket` failed, and the descriptor is closed only when
    // one was opened.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("Dovecot: no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Readiness test: true only when a TCP connect to the loopback port succeeds. A port with no
// listener is refused at once, so each poll is short.
bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Truncates any earlier file, so a retry with a new port overwrites the previous configuration.
// Throws when the file cannot be opened or the write is short.
void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("Dovecot: cannot write " + path.toStdString());
    }
    file.setPermissions(permissions);
}

// Falls back to the numeric id when there is no passwd entry, and the configuration then gets that
// number.
QString userName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid)
{
    const group* entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

bool userExists(const char* name)
{
    return ::getpwnam(name) != nullptr;
}

} // namespace

// `mailUid`/`mailGid` start as the effective ids and become those of "nobody" under root. `master`
// stays -1 whenever no server process is known to run.
struct Dovecot::Impl {
    QTemporaryDir root{QStringLiteral("/tmp/varnolet-dovecot-XXXXXX")};
    TestCA ca;
    quint16 port = 0;
    pid_t master = -1;
    bool asRoot = ::geteuid() == 0;
    uid_t mailUid = ::geteuid();
    gid_t mailGid = ::getegid();
    // Counts deliveries so each Maildir file name is unique within this process.
    int delivered = 0;

    QString path(const QString& relative) const { return root.filePath(relative); }
    QString maildir() const { return path(QStringLiteral("mail/tester@example.org/Maildir")); }

    // Acts only under root; a normal user already owns everything it creates.
    void ownForMail(const QString& file) const
    {
        if (asRoot && ::chown(QFile::encodeName(file).constData(), mailUid, mailGid) != 0) {
            throw std::runtime_error("Dovecot: chown failed for " + file.toStdString());
        }
    }

    // Called again on every start attempt, since the configuration embeds the port chosen for that
    // attempt.
    void prepare(const Dovecot& owner)
    {
        if (!root.isValid()) {
            throw std::runtime_error("Dovecot: no temporary folder");
        }
        QString loginUser = userName(::geteuid());
        QString internalUser = loginUser;
        QString internalGroup = groupName(::getegid());
        if (asRoot) {
            // Dovecot refuses mail processes as root: the test user's mail belongs to "nobody".
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody) {
                throw std::runtime_error("Dovecot: no user nobody");
            }
            mailUid = nobody->pw_uid;
            mailGid = nobody->pw_gid;
            loginUser = userExists("dovenull") ? QStringLiteral("dovenull") : QStringLiteral("nobody");
            internalUser = userExists("dovecot") ? QStringLiteral("dovecot") : QStringLiteral("nobody");
            // `internalUser` is "dovecot" or "nobody", and both were found by `getpwnam` above, so
            // the lookup has an entry.
            internalGroup = groupName(::getpwnam(internalUser.toLocal8Bit().constData())->pw_gid);
            // The unprivileged processes must reach their files below the temporary folder.
            QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                   QFile::ExeOther);
        }

        for (const char* folder :
             {"run", "state", "mail/tester@example.org/Maildir/new", "mail/tester@example.org/Maildir/cur",
              "mail/tester@example.org/Maildir/tmp"}) {
            QDir().mkpath(path(QString::fromLatin1(folder)));
        }
        // The whole mail tree, from "mail" down, must belong to the mail user. "run" and "state"
        // are left to the master.
        for (const char* folder :
             {"mail", "mail/tester@example.org", "mail/tester@example.org/Maildir",
              "mail/tester@example.org/Maildir/new", "mail/tester@example.org/Maildir/cur",
              "mail/tester@example.org/Maildir/tmp"}) {
            ownForMail(path(QString::fromLatin1(folder)));
        }

        const TestCA::Issued server = ca.issue({QStringLiteral("127.0.0.1")}, {QStringLiteral("localhost")});
        const QFile::Permissions readable =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        writeFile(path(QStringLiteral("server.crt")), server.certificatePem, readable);
        writeFile(path(QStringLiteral("server.key")), server.keyPem, QFile::ReadOwner | QFile::WriteOwner);
        writeFile(path(QStringLiteral("passwd")),
                  (owner.user() + ":{PLAIN}" + owner.password() + "\n").toUtf8(), readable);
        writeFile(path(QStringLiteral("tokens")), (owner.user() + ":{PLAIN}" + owner.token() + "\n").toUtf8(),
                  readable);

        // Placeholders: %1 root folder, %2 pid, %3–%5 users and group, %6/%7 mail uid and gid, %8
        // port. Dovecot's own `%u` is untouched, because `QString::arg` replaces only %-digit
        // markers. Port 0 switches off the plain imap listener.
        const QString config = QStringLiteral(R"(# A private instance for one test binary.
base_dir = %1/run
state_dir = %1/state
instance_name = varnolet-test-%2
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <%1/server.crt
ssl_key = <%1/server.key
log_path = %1/dovecot.log
verbose_proctitle = yes
auth_failure_delay = 0
auth_mechanisms = plain login xoauth2 oauthbearer
auth_username_chars =
disable_plaintext_auth = no
mail_location = maildir:~/Maildir
default_login_user = %3
default_internal_user = %4
default_internal_group = %5
first_valid_uid = 1
passdb {
  driver = passwd-file
  mechanisms = xoauth2 oauthbearer
  args = scheme=PLAIN username_format=%u %1/tokens
}
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u %1/passwd
}
userdb {
  driver = static
  args = uid=%6 gid=%7 home=%1/mail/%u
}
service imap-login {
  chroot =
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = %8
    ssl = yes
  }
}
service anvil {
  chroot =
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service auth-worker {
  user = %4
}
)")
                                   .arg(root.path())
                                   .arg(::getpid())
                                   .arg(loginUser, internalUser, internalGroup)
                                   .arg(mailUid)
                                   .arg(mailGid)
                                   .arg(port);
        writeFile(path(QStringLiteral("dovecot.conf")), config.toUtf8(), readable);
    }

    // Starts the master in the foreground as a child of its own session (so its whole process group
    // can be reaped), told to quit when this process goes away.
    void start()
    {
        const QByteArray config = QFile::encodeName(path(QStringLiteral("dovecot.conf")));
        const QByteArray errors = QFile::encodeName(path(QStringLiteral("dovecot.stderr")));
        char* const argv[] = {const_cast<char*>(kDovecot), const_cast<char*>("-F"), const_cast<char*>("-c"),
                              const_cast<char*>(config.constData()), nullptr};
        // `O_CLOEXEC` closes this descriptor at exec, but the `dup2` copies lack the flag, so the
        // server keeps them as stdout and stderr. If opening fails, output stays on the test's own
        // streams.
        const int errorFile = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Taken before `fork` so the child can tell whether its parent died before `prctl` ran. In
        // that case the death signal would never come, so the child exits instead.
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child < 0) {
            throw std::runtime_error("Dovecot: fork failed");
        }
        // `setsid` makes the child a group leader whose group id equals its pid. That lets
        // `kill(-master, …)` reach every server process.
        if (child == 0) {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            if (errorFile >= 0) {
                ::dup2(errorFile, STDOUT_FILENO);
                ::dup2(errorFile, STDERR_FILENO);
            }
            ::execv(kDovecot, argv);
            ::_exit(127);
        }
        if (errorFile >= 0) {
            ::close(errorFile);
        }
        master = child;
    }

    // True once the port accepts connections; false when the master has exited.
    bool waitUntilReady()
    {
        // Gives up after 15 seconds even if the master is still running.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // With `WNOHANG`, `waitpid` returns the pid only once the master has exited, and it
            // reaps it. Setting `master` to -1 then makes `stop` a no-op.
            if (::waitpid(master, &status, WNOHANG) == master) {
                master = -1;
                return false;
            }
            if (accepts(port)) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Sends SIGTERM and waits up to 10 s, then uses SIGKILL. Afterwards it kills whatever is left
    // in the group and polls for up to 3 s until `kill(-group, 0)` finds no member.
    void stop()
    {
        if (master <= 0) {
            return;
        }
        const pid_t group = master;
        ::kill(-group, SIGCONT); // a paused server would not see the request to quit
        ::kill(master, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        int status = 0;
        while (::waitpid(master, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(master, SIGKILL);
                ::waitpid(master, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        master = -1;
        // The master takes its children down with it; whatever is left of its group goes now.
        ::kill(-group, SIGKILL);
        const auto gone = std::chrono::steady_clock::now() + 3s;
        while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < gone) {
            std::this_thread::sleep_for(10ms);
        }
    }

    // Returns an empty string when the file cannot be opened.
    QString readFile(const QString& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// A function-local static, built on the first call and destroyed at exit, where the destructor
// stops the server.
Dovecot& Dovecot::shared()
{
    static Dovecot instance;
    return instance;
}

// Makes five attempts, each with a fresh port and rewritten files. The thrown message carries
// stderr and the log of the last attempt.
Dovecot::Dovecot() : m_impl(std::make_unique<Impl>())
{
    // A port found free can be taken by someone else before Dovecot binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_impl->port = freePort();
        m_impl->prepare(*this);
        m_impl->start();
        if (m_impl->waitUntilReady()) {
            return;
        }
        m_impl->stop();
    }
    throw std::runtime_error("Dovecot did not start:\n" +
                             m_impl->readFile(QStringLiteral("dovecot.stderr")).toStdString() +
                             log().toStdString());
}

Dovecot::~Dovecot()
{
    stop();
}

quint16 Dovecot::port() const
{
    return m_impl->port;
}

QList<QSslCertificate> Dovecot::caCertificates() const
{
    return {m_impl->ca.certificate()};
}

void Dovecot::deliver(const QByteArray& mail, const QDateTime& arrival)
{
    // A Maildir-style unique name, for example "1718000000.V4242I3.varnolet" for the third
    // delivery from pid 4242.
    const QString name = QStringLiteral("%1.V%2I%3.varnolet")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(::getpid())
                             .arg(++m_impl->delivered);
    // Written into tmp and then renamed into new, so the server never sees a half-written mail.
    // Both folders are on one filesystem, so the rename is atomic.
    const QString temporary = m_impl->maildir() + QStringLiteral("/tmp/") + name;
    writeFile(temporary, mail, QFile::ReadOwner | QFile::WriteOwner);
    m_impl->ownForMail(temporary);
    if (arrival.isValid()) {
        // Dovecot takes a Maildir mail's arrival date from its file's modification time.
        timeval times[2];
        // Both access and modification time get the arrival time in whole seconds; milliseconds
        // are dropped.
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(arrival.toSecsSinceEpoch());
        times[0].tv_usec = times[1].tv_usec = 0;
        ::utimes(QFile::encodeName(temporary).constData(), times);
    }
    if (!QFile::rename(temporary, m_impl->maildir() + QStringLiteral("/new/") + name)) {
        throw std::runtime_error("Dovecot: cannot deliver into the Maildir");
    }
}

void Dovecot::clearInbox()
{
    // Walks new, cur, tmp and the index files Dovecot keeps in the Maildir, removing files only,
    // so the folders stay for later deliveries.
    QDirIterator entries(m_impl->maildir(), QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile::remove(entries.next());
    }
}

int Dovecot::seenCount() const
{
    int seen = 0;
    for (const char* folder : {"/new", "/cur"}) {
        for (const QString& name :
             QDir(m_impl->maildir() + QString::fromLatin1(folder)).entryList(QDir::Files)) {
            // For example "123.V1I1.host:2,RS" has the flags "RS", which contain S, so it counts.
            // Mails still in new usually carry no ":2," part and never count.
            const qsizetype info = name.lastIndexOf(QStringLiteral(":2,"));
            if (info >= 0 && name.mid(info + 3).contains(u'S')) {
                ++seen;
            }
        }
    }
    return seen;
}

int Dovecot::mailCount() const
{
    // Files still in tmp are not counted.
    return static_cast<int>(QDir(m_impl->maildir() + QStringLiteral("/new")).entryList(QDir::Files).size() +
                            QDir(m_impl->maildir() + QStringLiteral("/cur")).entryList(QDir::Files).size());
}

std::vector<pid_t> Dovecot::sessionProcesses() const
{
    std::vector<pid_t> pids;
    if (m_impl->master <= 0) {
        return pids;
    }
    // Keeps only processes still in the master's group, since a failed `getpgid` returns -1 and
    // never matches. Of those, it takes the ones named imap or imap-login.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok || ::getpgid(pid) != m_impl->master) {
            continue;
        }
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly)) {
            const QByteArray name = comm.readAll().trimmed();
            if (name == "imap" || name == "imap-login") {
                pids.push_back(pid);
            }
        }
    }
    return pids;
}

bool Dovecot::idling() const
{
    for (const pid_t pid : sessionProcesses()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // `verbose_proctitle` puts the running command into the process title, and " IDLE]"
        // matches its closing part.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(" IDLE]")) {
            return true;
        }
    }
    return false;
}

QString Dovecot::log() const
{
    return m_impl->readFile(QStringLiteral("dovecot.log"));
}

void Dovecot::stop()
{
    m_impl->stop();
}

// Does not call `prepare`, so it reuses the port and files from the last start. If another process
// took the port meanwhile, this throws.
void Dovecot::restart()
{
    m_impl->stop();
    m_impl->start();
    if (!m_impl->waitUntilReady()) {
        throw std::runtime_error("Dovecot did not start again:\n" +
                                 m_impl->readFile(QStringLiteral("dovecot.stderr")).toStdString());
    }
}

// SIGSTOP goes to the whole group. The kernel still completes connections on the listening socket,
// but no process reads them.
void Dovecot::pause()
{
    if (m_impl->master > 0) {
        ::kill(-m_impl->master, SIGSTOP);
    }
}

void Dovecot::resume()
{
    // SIGCONT to the same group; `stop` also sends it before SIGTERM, so a paused server can still
    // quit.
    if (m_impl->master > 0) {
        ::kill(-m_impl->master, SIGCONT);
    }
}
