#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reads the plain text out of the typedstream archive of an attributed string, the form in which
// newer rows of the Messages database keep a message's text.
namespace VarnoletCore::TypedStream {

// The UTF-8 text of the first archived "NSString", or nothing when the blob holds none, is cut
// short or the text is not valid UTF-8.
std::optional<std::string> text(std::string_view attributedBody);

} // namespace VarnoletCore::TypedStream
