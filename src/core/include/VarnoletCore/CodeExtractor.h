#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace VarnoletCore {

// Reads one message text (UTF-8) for the one-time code it carries and the facts around it. Pure
// functions, callable from any thread; a text that holds nothing usable gives nothing.
namespace CodeExtractor {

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
