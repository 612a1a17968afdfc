#pragma once

#include "IMAPResponse.h"
#include "MailAccount.h"
#include "Values/IncomingMessage.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// What the mail watcher needs of a connection to one account's server, so that the watcher (and its
// tests) can be handed another transport. IMAPConnection is the program's implementation.
//
// Every operation but capabilities() and close() is a coroutine that fails by throwing (IMAPError,
// or the failure of MailAccount::auth()). Operations run one at a time, each awaited before the
// next; close() may be called at any moment, from any task, and makes a waiting operation fail.
// A closed or failed connection is not used again: the caller makes a new one.
class MailConnection {
public:
    virtual ~MailConnection() = default;

    // The capability words the server announced, upper-case; empty before openInbox().
    virtual QSet<QString> capabilities() const = 0;

    // Connects, signs in with the account's credential and opens INBOX read-only. The untagged
    // responses of the open carry the UIDVALIDITY and UIDNEXT response codes in their text.
    virtual QCoro::Task<std::vector<IMAPResponse>> openInbox(MailAccount account) = 0;

    // A UID search with the given criteria; the UIDs in the server's order.
    virtual QCoro::Task<std::vector<qint64>> search(QString criteria) = 0;

    // Fetches and parses those mails, in the order the server returns them. An empty list gives an
    // empty result without any traffic.
    virtual QCoro::Task<std::vector<IncomingMessage>> fetch(std::vector<qint64> uids,
                                                            MailAccount account) = 0;

    // Sends one command (text without tag and line end) and waits, at most `timeout` seconds, for
    // its completion; returns the untagged responses before it.
    virtual QCoro::Task<std::vector<IMAPResponse>> command(QString text, double timeout) = 0;

    // Returns when the server reports new mail, or after about `renewAfter` seconds.
    virtual QCoro::Task<void> idle(double renewAfter) = 0;

    // Drops the connection at once, without a logout. Cannot fail.
    virtual void close() = 0;
};

// Makes a new connection for each attempt of a watcher.
using MailConnectionFactory = std::function<std::unique_ptr<MailConnection>()>;
