#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace VarnoletCore {

// Names the service a caught message belongs to, and the registrable domain of that service.
namespace ServiceIdentity {

// The display name of the service; never empty when `senderAddress` is not empty.
std::string name(std::string_view senderName, std::string_view senderAddress, bool isMail,
                 std::string_view text);

// The registrable domain of the service, when the message tells it.
std::optional<std::string> domain(std::string_view senderAddress, bool isMail, std::string_view text,
                                  std::string_view service);

// The registrable domain of a host: its last two labels, or three after a common second-level
// label ("co", "com", "org", "net", "gov", "ac"); numeric addresses and short hosts stay whole.
std::string registrable(std::string_view host);

} // namespace ServiceIdentity
} // namespace VarnoletCore
