#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// Mail accounts are identified by UUIDs whose text form is the account's source key: the source
// monitor's key, the key of the account's messages and health record, and the key that
// `RecoveryInbox::retainSources` compares. That text is always the canonical upper-case form
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"); Qt writes lower case by default, so every conversion
// goes through here.
namespace SourceKeys {

// The upper-case hyphenated form, 36 characters, no braces.
QString format(const QUuid& id);

// A UUID from its hyphenated 36-character form in any letter case; nothing for anything else
// (braces, missing hyphens, surrounding white space).
std::optional<QUuid> parse(const QString& text);

} // namespace SourceKeys
