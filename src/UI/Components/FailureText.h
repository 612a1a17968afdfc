#pragma once

#include <QString>

#include <exception>

// The words a caption line shows for a failure caught from the libraries below the interface: each
// error's own fixed English text (the keyring's, the vault session's, the unlock's, Google sign-in's,
// a refused account save's, the .env import's, IMAP's), and for anything else its what(). Shown as
// plain text: some of these carry a server's or the system's own words.
namespace FailureText {

QString of(const std::exception_ptr& failure);
QString of(const std::exception& failure);

} // namespace FailureText
