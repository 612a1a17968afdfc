/*
 * Holds the diagnostic probes and their output helpers. all() maps each probe flag to its routine.
 * standardOutput writes cleaned lines to standard output and keeps the first write error, which
 * outputFailure later turns into text. The messages probe runs a LocalWatcher until its read
 * position stops moving, then prints each service sender's masked code and blotted text. The
 * appleMail probe reads the last 30 days from the Apple Mail index and prints one row per mail:
 * date, masked code, service and link host.
 */
#include "Probe.h"

#include "Mail/AppleMailStore.h"
#include "Mail/MailWatcher.h"
#include "Messages/LocalWatcher.h"
#include "Messages/MessagesStore.h"
#include "Messages/SQLiteReader.h"
#include "Values/Characters.h"
#include "Values/DisplayText.h"
#include "Values/IncomingMessage.h"
#include "Values/SourceTexts.h"
#include "Values/TimeOfDay.h"

#include <VarnoletCore/CodeExtractor.h>
#include <VarnoletCore/ServiceIdentity.h>
#include <VarnoletCore/SignInLink.h>
#include <VarnoletCore/URL.h>

#include <QCoroThread>
#include <QCoroTimer>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Probe {

namespace {

using namespace std::chrono_literals;

constexpr int kCodeWidth = 10;
constexpr std::size_t kServiceCharacters = 22;
constexpr std::size_t kShownCharacters = 60;
// 180 × 86,400 s = 15,552,000 s, passed to the watcher as a double.
constexpr double kMessagesLookback = 15'552'000; // 180 days
// 30 × 86,400 s = 2,592,000 s, taken off the current UTC time with addSecs.
constexpr qint64 kAppleMailLookback = 2'592'000; // 30 days

// Which senders the Messages report shows: services (letters, or short numeric codes), never
// people (addresses, phone numbers).
bool isServiceSender(const QString& senderID)
{
    // An empty ID names nobody, and one with '@' is an address.
    if (senderID.isEmpty() || senderID.contains(u'@')) {
        return false;
    }
    // A letter anywhere makes the sender a service at once. Otherwise every character must be a
    // digit and there must be fewer than 7: "12345" passes, while "+38640123456" fails on its '+'.
    bool numeric = true;
    for (const QChar c : senderID) {
        if (c.isLetter()) {
            return true;
        }
        numeric = numeric && c.isNumber();
    }
    return numeric && Characters::count(senderID) < 7;
}

// The store's read position, read on a thread of its own: the read waits for a poll in
// progress, which must not hold up the main thread, where the watcher's reports arrive.
QCoro::Task<qint64> positionOf(const LocalWatcher& watcher)
{
    qint64 position = 0;
    // The thread captures `position` and `watcher` by reference; the coroutine waits for it to
    // finish before it reads `position`.
    std::unique_ptr<QThread> reader(QThread::create([&] { position = watcher.position(); }));
    reader->start();
    co_await qCoro(reader.get()).waitForFinished();
    co_return position;
}

std::optional<QString> qtText(const std::optional<std::string>& text)
{
    if (!text) {
        return std::nullopt;
    }
    return QString::fromStdString(*text);
}

// The first error a write to standard output met; 0 while there was none.
std::atomic<int> outputError{0};

} // namespace

void standardOutput(const QString& line)
{
    // The pieces of a line that come from outside are cleaned where the line is built, before it is
    // padded or cut; this pass keeps whatever else reaches the terminal free of its controls too.
    const QByteArray bytes = DisplayText::cleaned(line).toUtf8() + '\n';
    // Cleared first, so a failed write that sets no errno is stored as EIO rather than as a stale
    // value.
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) == std::size_t(bytes.size()) &&
        std::fflush(stdout) == 0;
    if (!written) {
        int none = 0;
        // Replaces only a 0, so the first error is kept and later ones are ignored.
        outputError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
    }
}

std::optional<QString> outputFailure()
{
    const int error = outputError.load();
    if (error == 0) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

const std::map<QString, Routine>& all()
{
    // Built once, on the first call. std::map keeps the flags sorted, and Entry's probeOf picks
    // the first flag in that order that the arguments contain.
    static const std::map<QString, Routine> table = {
        {QStringLiteral("--probe"),
         [] {
             return sources();
         }},
        {QStringLiteral("--probe-google"),
         [] {
             return google();
         }},
        {QStringLiteral("--probe-vault"),
         [] {
             return vault();
         }},
        {QStringLiteral("--probe-messages"),
         [] {
             return messages();
         }},
        {QStringLiteral("--probe-apple-mail"),
         [] {
             return appleMail();
         }},
    };
    return table;
}

QString maskedCode(const std::optional<QString>& code)
{
    if (!code) {
        return QStringLiteral("—");
    }
    // Counts characters, not UTF-16 units; a code of at most 2 is shown whole. For "123456":
    // length 6, so four bullets followed by mid(4), which gives "••••56". Using hidden.size()
    // keeps a surrogate pair from being split.
    const std::size_t length = Characters::count(*code);
    if (length <= 2) {
        return *code;
    }
    const QString hidden = Characters::prefix(*code, length - 2);
    return QString(qsizetype(length - 2), QChar(0x2022)) + code->mid(hidden.size());
}

QString linkText(const std::optional<QString>& link)
{
    if (!link) {
        return {};
    }
    // An unparsable link, or one without a host, still prints the arrow, with nothing after it.
    QString host;
    if (const std::optional<VarnoletCore::URL> url = VarnoletCore::URL::parse(link->toStdString())) {
        host = QString::fromStdString(url->host().value_or(std::string()));
    }
    return QStringLiteral("  → ") + host;
}

QString padded(const QString& outside, int width)
{
    const QString text = DisplayText::cleaned(outside);
    // Width is counted in UTF-16 units. If the last unit kept is a high surrogate, the cut steps
    // back one so the pair stays whole, and a space makes up the width. With width 10 and a high
    // surrogate at unit 10, 9 units plus 1 space are kept.
    if (text.size() <= width) {
        return text + QString(width - text.size(), u' ');
    }
    qsizetype cut = width;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QString(width - cut, u' ');
}

QString blotted(const QString& text)
{
    // Each digit, and each whole word of four or more capitals, becomes one bullet: "Code 4821
    // from ACME" gives "Code •••• from •". The result is then cut to 60 characters.
    static const QRegularExpression pattern(QStringLiteral("\\d|\\b\\p{Lu}{4,}\\b"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QString result = DisplayText::cleaned(text);
    result.replace(pattern, QStringLiteral("•"));
    return Characters::prefix(result, kShownCharacters);
}

QString shownDate(const QDateTime& date, bool withTime)
{
    const QLocale locale = QLocale::system();
    const QDate day = date.toLocalTime().date();
    // The C locale gets the ISO year-month-day form; any other locale gets its own short format.
    const QString dayText = locale.language() == QLocale::C ? day.toString(Qt::ISODate)
                                                            : locale.toString(day, QLocale::ShortFormat);
    return withTime ? dayText + u' ' + TimeOfDay::shortText(date, locale) : dayText;
}

bool looksLikeVerification(const QString& subject)
{
    // Matches anywhere in the subject, ignoring case, so "signature" matches through "sign".
    static const QRegularExpression pattern(
        QStringLiteral("code|verif|sign|log ?in|password|confirm|one-time|otp|magic|koda|prijav|potrd"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(subject).hasMatch();
}

QString failureMessage(const std::exception_ptr& failure)
{
    return DisplayText::cleaned(MailWatcher::failureMessage(failure));
}

MailFindings findings(const IncomingMessage& message)
{
    MailFindings result;
    const std::string fullText = message.fullText().toStdString();
    // One bound on the time all of this message's searches may take, as ingest reads it.
    const VarnoletCore::CodeExtractor::MessageBudget budget(fullText);
    result.code = qtText(VarnoletCore::CodeExtractor::code(fullText));
    const std::string subject = message.subject.value_or(QString()).toStdString();
    result.link = qtText(VarnoletCore::SignInLink::find(message.links, subject, message.text.toStdString()));
    result.service = DisplayText::cleaned(QString::fromStdString(VarnoletCore::ServiceIdentity::name(
        message.senderName.toStdString(), message.senderID.toStdString(), message.isMail, fullText)));
    return result;
}

QCoro::Task<void> messages(Print print)
{
    auto store = std::make_unique<MessagesStore>(QStringLiteral("Messages"));
    LocalWatcher watcher(std::move(store));
    auto collected = std::make_shared<std::vector<IncomingMessage>>();
    SourceCallbacks callbacks;
    callbacks.status = [print](const SourceStatus& status) {
        print(QStringLiteral("Messages: ") + SourceTexts::label(status));
    };
    // The vector is shared between the callback handed to the watcher and this coroutine, which
    // reads it after stop().
    callbacks.deliver = [collected](const IncomingMessage& message) {
        collected->push_back(message);
    };
    watcher.start(kMessagesLookback, std::move(callbacks));

    // Reads the position every 3 s and ends when two reads in a row match, that is, when a 3 s
    // wait brought nothing new. Starting at -1 means the first read ends the loop only if the
    // position is itself -1.
    qint64 last = -1;
    while (true) {
        const qint64 position = co_await positionOf(watcher);
        if (position == last) {
            break;
        }
        last = position;
        co_await QCoro::sleepFor(3s);
    }
    watcher.stop();

    const std::vector<IncomingMessage> received = std::move(*collected);
    for (const IncomingMessage& message : received) {
        if (!isServiceSender(message.senderID)) {
            continue;
        }
        const std::string fullText = message.fullText().toStdString();
        const VarnoletCore::CodeExtractor::MessageBudget budget(fullText);
        const std::optional<std::string> code = VarnoletCore::CodeExtractor::code(fullText);
        QString text = DisplayText::cleaned(message.text);
        // Newlines are shown as a literal "\n", so each message stays on one report line.
        text.replace(u'\n', QStringLiteral("\\n"));
        print((code ? maskedCode(QString::fromStdString(*code)) : QStringLiteral("NONE")) +
              QStringLiteral(" | ") + DisplayText::cleaned(message.senderID) + QStringLiteral(" | ") +
              blotted(text));
    }
}

QCoro::Task<void> appleMail(Print print)
{
    const auto prefix = QStringLiteral("Apple Mail: ");
    AppleMailStore store(QStringLiteral("Apple Mail"));
    std::vector<IncomingMessage> received;
    // A problem text returned by open(), or an SQLite failure in open() or newMessages(), prints
    // one line and ends the probe without listing any mail.
    try {
        const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-kAppleMailLookback);
        if (const std::optional<QString> problem = store.open(since)) {
            print(prefix + *problem);
            co_return;
        }
        received = store.newMessages();
    } catch (const SQLiteReader::Failure&) {
        print(prefix + QStringLiteral("can't read the index"));
        co_return;
    }
    const auto withText = std::count_if(received.begin(), received.end(), [](const IncomingMessage& message) {
        return !message.text.isEmpty();
    });
    // Mails without text are counted among those read but still get a row below.
    print(prefix + QString::number(received.size()) + QStringLiteral(" inbox mails read, ") +
          QString::number(withText) + QStringLiteral(" with text"));
    for (const IncomingMessage& message : received) {
        const MailFindings found = findings(message);
        // Each row is the date with its time, the masked code padded to 10 columns, the service
        // cut to 22 characters, then the link's host.
        print(QStringLiteral("  ") + shownDate(message.date, true) + QStringLiteral("  ") +
              padded(maskedCode(found.code), kCodeWidth) + QStringLiteral("  ") +
              Characters::prefix(found.service, kServiceCharacters) + linkText(found.link));
    }
}

} // namespace Probe
