#pragma once

#include <string>

namespace VarnoletCore {

// One link of a mail body: where it points and what the reader sees for it.
struct MailLink {
    // The target as it stands in the mail (an anchor's href with "&amp;" turned into "&").
    std::string url;
    // The anchor text, else the alt text of an image inside the anchor; for a bare URL the rest of
    // its line.
    std::string label;

    bool operator==(const MailLink&) const = default;
};

} // namespace VarnoletCore
