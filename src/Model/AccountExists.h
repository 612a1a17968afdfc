#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Saving an account onto the user and host of another listed account (the same keyring key): two
// accounts would share one password, and the one typed would replace the other's. The save is
// refused with "An account for <user> on <host> already exists.", naming the account that has them.
class AccountExists : public std::exception {
public:
    AccountExists(const QString& user, const QString& host);

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
