#pragma once

#include <QString>

// A numeric code of six or more characters, even in number, split in two halves with a space between
// them: an en space (U+2002) when `wide`, a thin space (U+2009) otherwise. Any other text (odd in
// length, five characters or fewer, or with a character that is not a digit) comes back unchanged.
// Characters are counted as users see them.
QString groupedCode(const QString& code, bool wide);
