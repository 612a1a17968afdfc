#pragma once

#include <string>

namespace VarnoletCore {

// One link of a mail body: its address and the text the reader sees for it.
struct MailLink {
    std::string url;
    std::string label;

    bool operator==(const MailLink&) const = default;
};

} // namespace VarnoletCore
