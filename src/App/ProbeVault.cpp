// The vault probe: the saved logins, read through the unlock gate.

#include "Probe.h"

#include "Model/AppModel.h"
#include "Values/DisplayText.h"
#include "Vault/VaultSession.h"

#include <VarnoletCore/TOTP.h>
#include <VarnoletCore/VaultCode.h>

#include <QCoreApplication>

#include <algorithm>

namespace Probe {

namespace {

using VarnoletCore::TOTP;
using VarnoletCore::VaultCode;

// A login is standard only when its secret parses and uses SHA-1, 6 digits and a 30 s period
// without Steam; a secret TOTP::parse refuses is non-standard.
bool isStandard(const VaultCode& code)
{
    const std::optional<TOTP> totp = TOTP::parse(code.secret);
    return totp && totp->algorithm() == TOTP::Algorithm::sha1 && totp->digits() == 6 &&
           totp->period() == 30 && !totp->isSteam();
}

// Name · site · kind · parameters. Never the secret, nor a code made from it.
QString description(const VaultCode& code)
{
    const QString separator = QStringLiteral(" · ");
    const QString secret = QString::fromStdString(code.secret).toLower();
    const QString kind = secret.startsWith(QLatin1String("otpauth")) ? QStringLiteral("otpauth")
                         : secret.startsWith(QLatin1String("steam")) ? QStringLiteral("steam")
                                                                     : QStringLiteral("plain");
    // Stays "unreadable" unless the secret parses; otherwise it reads as the algorithm's raw
    // value, the digits and the period, for example "… 8 digits 60 s".
    QString parameters = QStringLiteral("unreadable");
    if (const std::optional<TOTP> totp = TOTP::parse(code.secret)) {
        parameters = QString::fromUtf8(TOTP::rawValue(totp->algorithm())) + u' ' +
                     QString::number(totp->digits()) + QStringLiteral(" digits ") +
                     QString::number(static_cast<long long>(totp->period())) + QStringLiteral(" s");
    }
    // Names and sites come from the vault, as its owner or a shared collection wrote them.
    return DisplayText::cleaned(QString::fromStdString(code.name)) + separator +
           (code.domain ? DisplayText::cleaned(QString::fromStdString(*code.domain))
                        : QStringLiteral("no site")) +
           separator + kind + separator + parameters;
}

} // namespace

// The last argument is the filter unless it begins with "--": ["app", "--probe-vault", "mail"]
// gives "mail", while ["app", "--probe-vault"] gives none.
QString vaultFilter(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.last().startsWith(QLatin1String("--"))) {
        return {};
    }
    return arguments.last();
}

QCoro::Task<void> vault(Print print)
{
    // Builds the application's model, without starting it: no source runs.
    co_await vault(AppModel::shared().vaultSession(), vaultFilter(QCoreApplication::arguments()), print);
}

QCoro::Task<void> vault(VaultSession& session, QString filter, Print print)
{
    try {
        // A failed unlock prints its message and ends the probe, so no code is read.
        co_await session.unlock();
    } catch (...) {
        print(QStringLiteral("Unlock failed: ") + failureMessage(std::current_exception()));
        co_return;
    }

    // A damaged saved vault unlocks with no codes: say why rather than report none.
    if (!session.vaultError().isEmpty()) {
        print(session.vaultError());
        session.lock();
        co_return;
    }
    const VaultSession::Codes codes = session.codes();
    std::vector<VaultCode> standard;
    // Every code passing isStandard is copied here, so the count and the non-standard list below
    // agree.
    std::copy_if(codes.begin(), codes.end(), std::back_inserter(standard), isStandard);
    print(QString::number(codes.size()) + QStringLiteral(" logins, ") + QString::number(standard.size()) +
          QStringLiteral(" standard (SHA-1, 6 digits, 30 s)"));
    for (const VaultCode& code : codes) {
        // Membership goes by VaultCode equality, so any code equal to a standard one is left out
        // of the non-standard lines.
        if (std::find(standard.begin(), standard.end(), code) == standard.end()) {
            print(QStringLiteral("non-standard: ") + description(code));
        }
    }
    if (!filter.isEmpty()) {
        for (const VaultCode& code : codes) {
            const QString domain = code.domain ? QString::fromStdString(*code.domain) : QString();
            // The name matches in any case, the site only as cased; a code matching both is
            // printed once.
            if (QString::fromStdString(code.name).contains(filter, Qt::CaseInsensitive) ||
                domain.contains(filter)) {
                print(QStringLiteral("match: ") + description(code));
            }
        }
    }
    // Locks again only after every report line is printed, as the damaged-vault path does above.
    session.lock();
}

} // namespace Probe
