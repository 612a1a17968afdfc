/*
 * Reads one incoming message for the rest of the program: a code in its text and, for mail, a
 * sign-in link; when either is found, the sender's service name, its domain and the code's
 * validity; otherwise, for mail, whether it speaks of codes. Both entry points convert the joined
 * subject and text to a std::string once and share it with every extractor call.
 */
#include "MessageReading.h"

#include "RecoveryInbox.h"

#include <VarnoletCore/CodeExtractor.h>
#include <VarnoletCore/ServiceIdentity.h>
#include <VarnoletCore/SignInLink.h>

namespace {

void describe(MessageReading& reading, const IncomingMessage& message, const std::string& fullText)
{
    const std::string senderID = message.senderID.toStdString();
    const std::string name = VarnoletCore::ServiceIdentity::name(message.senderName.toStdString(), senderID,
                                                                 message.isMail, fullText);
    reading.service = QString::fromStdString(name);
    reading.validity = VarnoletCore::CodeExtractor::validity(fullText);
    // The domain lookup takes the name found just above, so the name must be worked out first;
    // with no domain found, reading.domain stays as it was.
    if (const std::optional<std::string> found =
            VarnoletCore::ServiceIdentity::domain(senderID, message.isMail, fullText, name)) {
        reading.domain = QString::fromStdString(*found);
    }
}

} // namespace

MessageReading MessageReading::of(const IncomingMessage& message)
{
    const std::string fullText = message.fullText().toStdString();
    // The budget lives until the function returns, so it spans every extractor call below.
    const VarnoletCore::CodeExtractor::MessageBudget budget(fullText);

    MessageReading reading;
    if (std::optional<std::string> found = VarnoletCore::CodeExtractor::code(fullText)) {
        reading.code = QString::fromStdString(*found);
    }
    if (message.isMail) {
        // The link is sought in the subject (empty when absent) and the body apart, not in the
        // joined text.
        if (std::optional<std::string> address = VarnoletCore::SignInLink::find(
                message.links, message.subject.value_or(QString()).toStdString(),
                message.text.toStdString())) {
            reading.link = VarnoletCore::URL::parse(*address);
        }
    }
    if (reading.code || reading.link) {
        describe(reading, message, fullText);
    } else if (message.isMail) {
        reading.speaksOfCodes = RecoveryInbox::speaksOfCodes(message);
    }
    return reading;
}

MessageReading MessageReading::describing(const IncomingMessage& message)
{
    const std::string fullText = message.fullText().toStdString();
    const VarnoletCore::CodeExtractor::MessageBudget budget(fullText);
    MessageReading reading;
    // Unlike of(), this describes the message even when it holds no code or link.
    describe(reading, message, fullText);
    return reading;
}
