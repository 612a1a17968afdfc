#pragma once

#include <VarnoletCore/MailLink.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Picks the sign-in, verification or password-reset link out of the links of a mail.
namespace VarnoletCore::SignInLink {

// The best https link of a mail whose subject speaks of signing in, verifying or resetting, judged
// by each link's label and address; nothing when the subject does not qualify or no link does. The
// result is the link's address as parsed (trimmed, invalid characters percent-encoded). `text` is
// accepted for callers that have it; the choice depends only on the links and the subject.
std::optional<std::string> find(const std::vector<MailLink>& links, std::string_view subject,
                                std::string_view text);

} // namespace VarnoletCore::SignInLink
