// MIME::parse on arbitrary bytes: never crashes, never hangs, and every text it gives is UTF-8.
// The sign-in link selection runs on the result, as the model runs it on every mail.

#include <VarnoletCore/MIME.h>
#include <VarnoletCore/SignInLink.h>

#include "Unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using VarnoletCore::detail::isValidUtf8;
    const VarnoletCore::MailMessage message =
        VarnoletCore::MIME::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    bool valid = isValidUtf8(message.fromName) && isValidUtf8(message.fromAddress) &&
                 isValidUtf8(message.subject) && isValidUtf8(message.text);
    for (const auto& link : message.links) {
        valid = valid && isValidUtf8(link.url) && isValidUtf8(link.label);
    }
    if (!valid) {
        std::abort();
    }
    (void)VarnoletCore::SignInLink::find(message.links, message.subject, message.text);
    return 0;
}
