/*
 * Formats the message once; m_what, declared after m_message, holds its UTF-8 bytes for what().
 */
#include "Model/AccountExists.h"

AccountExists::AccountExists(const QString& user, const QString& host)
    : m_message(QStringLiteral("An account for %1 on %2 already exists.").arg(user, host)),
      m_what(m_message.toUtf8())
{
}
