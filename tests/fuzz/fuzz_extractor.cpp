// Arbitrary bytes as a message text: the whole reading the model makes of one message, under one
// budget, never crashes, and what it finds has the shapes the extractor promises.
#include <VarnoletCore/CodeExtractor.h>
#include <VarnoletCore/ServiceIdentity.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace VarnoletCore;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CodeExtractor::MessageBudget budget(text);
    // The longest code is a chain of six words of eight letters; a number has at most eight digits
    // of up to four bytes each.
    if (const auto code = CodeExtractor::code(text); code && (code->empty() || code->size() > 53)) {
        __builtin_trap();
    }
    (void)CodeExtractor::hasCodeContext(text);
    if (const auto seconds = CodeExtractor::validity(text); seconds && (*seconds < 30 || *seconds > 86400)) {
        __builtin_trap();
    }
    (void)CodeExtractor::originDomain(text);
    const std::string name = ServiceIdentity::name("No Reply", "no-reply@accounts.shop.example", true, text);
    const std::string service = ServiceIdentity::name("", "+15550100", false, text);
    if (name.empty() || service.empty()) {
        __builtin_trap(); // never empty with a sender address
    }
    (void)ServiceIdentity::domain("+15550100", false, text, service);
    return 0;
}
