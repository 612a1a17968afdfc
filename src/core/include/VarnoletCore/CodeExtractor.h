#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace VarnoletCore {

namespace detail {
class SearchBudget;
}

// Reads one message text (UTF-8) for the one-time code it carries and the facts around it. Pure
// functions, callable from any thread; a text that holds nothing usable gives nothing.
//
// Every search has a time limit that grows with the text, so ordinary text of any length is read in
// full, in time linear in its length. Each call also bounds the sum of its searches; a MessageBudget
// makes the calls for one message (these and ServiceIdentity's) share one such bound.
namespace CodeExtractor {

// While it lives, every search this thread makes for CodeExtractor and ServiceIdentity draws on one
// budget of engine time, sized for `text` (the message's full text). Ordinary text never spends it;
// hostile text that drives search after search into its time limit gives up once it is spent, so that
// reading one message costs at most a small multiple of reading ordinary text of its length.
class MessageBudget {
public:
    explicit MessageBudget(std::string_view text);
    ~MessageBudget();
    MessageBudget(const MessageBudget&) = delete;
    MessageBudget& operator=(const MessageBudget&) = delete;

private:
    std::unique_ptr<detail::SearchBudget> m_budget;
};

// The one-time code of the message: an origin-bound code line's code, else the best scoring
// number- or letter-and-digit-shaped candidate near a code keyword.
std::optional<std::string> code(std::string_view text);

// Whether the text speaks of codes at all (a code keyword stands in it).
bool hasCodeContext(std::string_view text);

// How long the code stays valid, in seconds (30 to 86,400), from the first validity phrase.
std::optional<double> validity(std::string_view text);

// The domain of the first origin-bound code line ("@shop.example #123456"), lower-cased.
std::optional<std::string> originDomain(std::string_view text);

// The name of the service that sent the code, as the text names it.
std::optional<std::string> service(std::string_view text);

} // namespace CodeExtractor
} // namespace VarnoletCore
