#pragma once

#include <VarnoletCore/MailLink.h>

#include <string>
#include <vector>

namespace VarnoletCore {

// A parsed mail, all texts in UTF-8.
struct MailMessage {
    std::string fromName;        // display name of the From header; "" when it has none
    std::string fromAddress;     // address of the From header; "" without a From header
    std::string subject;         // decoded Subject; "" when there is none
    std::string text;            // plain text of the body; "" when no text part was found
    std::vector<MailLink> links; // links of the body in document order

    bool operator==(const MailMessage&) const = default;
};

} // namespace VarnoletCore
