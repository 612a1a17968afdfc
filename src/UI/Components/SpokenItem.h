#pragma once

#include "Values/CodeItem.h"

#include <QString>
#include <QStringList>

// How the rows, the card and the banner name an item to assistive technology, so a screen reader
// says the same words for it wherever it shows.
namespace SpokenItem {

// What the item holds: its code as the code text reads it ("Code " and the characters one by one);
// "Locked" while locked, where the code shows as bullets that say nothing; for a sign-in link alone,
// "Sign-in link" and the link's host.
QStringList what(const CodeItem& item, bool locked);
// The parts as one name, the empty ones left out.
QString name(const QStringList& parts);

} // namespace SpokenItem
