#pragma once

#include <QString>

#include <optional>

// Which domains the icon store may load: only a registrable domain as the model makes them, since the
// text comes from mail. The form returned (IDNA ASCII, lower case) is the one the requests and the
// cache's file names use; nothing else ever names a host or a file.
namespace IconDomain {

// The ASCII form when `domain` is registrable: LDH labels of 1 to 63 characters, at most 253 in all,
// at least two labels, the last not numeric, and equal to its own registrable domain. Nothing for
// IP literals, single labels, subdomains, public suffixes ("co.uk"), paths and the like; nothing at
// all when libpsl cannot be loaded, since a public suffix could then not be told from a site.
std::optional<QString> loadable(const QString& domain);

} // namespace IconDomain
