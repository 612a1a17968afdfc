#pragma once

// An INBOX that the mail watcher's tests control completely, served through MailConnections that
// log every call ("open", "search SINCE 08-Jun-2024", "search UID 76:*", "fetch 16,17",
// "idle 540", "command NOOP 30", "close"), so a test reads what the watcher asked for.
//
// Each connection follows the next plan of `plans`, if any: its first call whose log entry starts
// with `at` fails with `failure`, or (with `park`) waits until the connection is closed and then
// fails as a dropped connection does. An IDLE without a plan waits until a mail is added or the
// connection is closed, or drop() ends it as a server would. Every other call answers at once, the way a
// server would: "UID n:*" gives the UIDs from n on, or the highest UID when there are none above it.

#include "Mail/IMAPError.h"
#include "Mail/MailConnection.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>

class FakeMailbox {
public:
    struct Plan {
        QString at;
        std::exception_ptr failure;
        bool park = false;
    };

    std::optional<qint64> validity = 7;
    bool announcesUidNext = true;
    std::optional<qint64> uidNext; // announced as the highest UID + 1 when absent
    QSet<QString> capabilities{"IMAP4REV1", "IDLE"};
    bool refusesIdle = false;
    std::map<qint64, IncomingMessage> mails;
    std::deque<Plan> plans;
    QStringList log;
    int connections = 0;

    static IncomingMessage mail(qint64 uid, const QDateTime& date)
    {
        IncomingMessage message;
        message.text = QStringLiteral("Your code is %1").arg(100000 + uid);
        message.subject = QStringLiteral("Code");
        message.senderID = QStringLiteral("noreply@service.example");
        message.date = date;
        message.isMail = true;
        message.messageID = QStringLiteral("7:%1").arg(uid);
        return message;
    }

    // Adds mails with the next UIDs and wakes a waiting IDLE.
    void add(int count, const QDateTime& date)
    {
        for (int i = 0; i < count; ++i) {
            const qint64 uid = mails.empty() ? 1 : mails.rbegin()->first + 1;
            mails.emplace(uid, mail(uid, date));
        }
        if (m_idling) {
            m_idling->wake();
        }
    }

    bool idling() const { return m_idling != nullptr; }

    // The server drops the connection made last: what it waits for fails with "Connection closed",
    // and so does every later call on it.
    void drop()
    {
        if (m_current) {
            m_current->drop();
        }
    }

    MailConnectionFactory factory()
    {
        return [this]() -> std::unique_ptr<MailConnection> {
            ++connections;
            std::optional<Plan> plan;
            if (!plans.empty()) {
                plan = plans.front();
                plans.pop_front();
            }
            auto connection = std::make_unique<Connection>(this, plan);
            m_current = connection.get();
            return connection;
        };
    }

private:
    class Connection : public MailConnection {
    public:
        Connection(FakeMailbox* box, std::optional<Plan> plan) : m_box(box), m_plan(std::move(plan)) {}
        ~Connection() override
        {
            if (m_box->m_idling == this) {
                m_box->m_idling = nullptr;
            }
            if (m_box->m_current == this) {
                m_box->m_current = nullptr;
            }
        }

        QSet<QString> capabilities() const override
        {
            return m_opened ? m_box->capabilities : QSet<QString>();
        }

        QCoro::Task<std::vector<IMAPResponse>> openInbox(MailAccount account) override
        {
            Q_UNUSED(account);
            co_await call(QStringLiteral("open"));
            m_opened = true;
            std::vector<IMAPResponse> responses;
            if (m_box->validity) {
                responses.push_back(
                    {QStringLiteral("* OK [UIDVALIDITY %1] UIDs valid").arg(*m_box->validity), {}});
            }
            if (m_box->announcesUidNext) {
                const qint64 next =
                    m_box->uidNext.value_or(m_box->mails.empty() ? 1 : m_box->mails.rbegin()->first + 1);
                responses.push_back({QStringLiteral("* OK [UIDNEXT %1] Predicted next UID").arg(next), {}});
            }
            responses.push_back({QStringLiteral("* %1 EXISTS").arg(m_box->mails.size()), {}});
            co_return responses;
        }

        QCoro::Task<std::vector<qint64>> search(QString criteria) override
        {
            co_await call(QStringLiteral("search ") + criteria);
            std::vector<qint64> uids;
            if (criteria.startsWith(QStringLiteral("UID "))) {
                const qint64 from = criteria.mid(4).section(u':', 0, 0).toLongLong();
                for (auto it = m_box->mails.lower_bound(from); it != m_box->mails.end(); ++it) {
                    uids.push_back(it->first);
                }
                if (uids.empty() && !m_box->mails.empty()) {
                    uids.push_back(m_box->mails.rbegin()->first);
                }
            } else {
                for (const auto& [uid, mail] : m_box->mails) {
                    uids.push_back(uid);
                }
            }
            co_return uids;
        }

        QCoro::Task<std::vector<IncomingMessage>> fetch(std::vector<qint64> uids,
                                                        MailAccount account) override
        {
            std::vector<IncomingMessage> messages;
            if (uids.empty()) {
                co_return messages;
            }
            QStringList set;
            for (const qint64 uid : uids) {
                set << QString::number(uid);
            }
            co_await call(QStringLiteral("fetch ") + set.join(u','));
            for (const qint64 uid : uids) {
                if (const auto found = m_box->mails.find(uid); found != m_box->mails.end()) {
                    IncomingMessage message = found->second;
                    message.sourceKey = account.sourceKey();
                    message.sourceLabel = account.label;
                    messages.push_back(std::move(message));
                }
            }
            co_return messages;
        }

        QCoro::Task<std::vector<IMAPResponse>> command(QString text, double timeout) override
        {
            co_await call(QStringLiteral("command %1 %2").arg(text).arg(timeout));
            co_return std::vector<IMAPResponse>{};
        }

        QCoro::Task<void> idle(double renewAfter) override
        {
            co_await call(QStringLiteral("idle %1").arg(renewAfter));
            if (m_box->refusesIdle) {
                throw IMAPError::idleRejected(QStringLiteral("C9 BAD Unknown command"));
            }
            const std::size_t before = m_box->mails.size();
            m_box->m_idling = this;
            while (m_box->mails.size() == before && !ended()) {
                co_await Park{this};
            }
            m_box->m_idling = nullptr;
            fail();
        }

        void close() override
        {
            if (!m_closed) {
                m_box->log << QStringLiteral("close");
            }
            m_closed = true;
            wake();
        }

        void drop()
        {
            m_dropped = true;
            wake();
        }

        // Resumes a parked call from the event loop, never inside the caller of add() or close().
        void wake()
        {
            if (const std::coroutine_handle<> parked = std::exchange(m_parked, {})) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [parked] { parked.resume(); }, Qt::QueuedConnection);
            }
        }

    private:
        struct Park {
            Connection* connection;
            bool await_ready() const noexcept { return connection->ended(); }
            void await_suspend(std::coroutine_handle<> waiting) { connection->m_parked = waiting; }
            void await_resume() const noexcept {}
        };

        // Logs the call, then fails or parks it as planned.
        QCoro::Task<void> call(QString entry)
        {
            m_box->log << entry;
            fail();
            if (!m_plan || !entry.startsWith(m_plan->at)) {
                co_return;
            }
            const Plan plan = *std::exchange(m_plan, std::nullopt);
            if (plan.park) {
                while (!ended()) {
                    co_await Park{this};
                }
                fail();
                co_return;
            }
            std::rethrow_exception(plan.failure);
        }

        bool ended() const { return m_closed || m_dropped; }

        // How a call on a connection that ended fails: ours closed it, or the server dropped it.
        void fail() const
        {
            if (m_closed) {
                throw IMAPError::network(QStringLiteral("Operation canceled"));
            }
            if (m_dropped) {
                throw IMAPError::closed();
            }
        }

        FakeMailbox* m_box;
        std::optional<Plan> m_plan;
        bool m_opened = false;
        bool m_closed = false;
        bool m_dropped = false;
        std::coroutine_handle<> m_parked;
    };

    Connection* m_idling = nullptr;
    Connection* m_current = nullptr;
};
