#pragma once

#include <VarnoletCore/MailMessage.h>

#include <string_view>

namespace VarnoletCore::MIME {

// Parses the raw bytes of one RFC 822 / MIME message, possibly cut anywhere (callers fetch at most
// the first 262,144 bytes). Never fails: malformed input degrades to empty fields.
MailMessage parse(std::string_view bytes);

} // namespace VarnoletCore::MIME
