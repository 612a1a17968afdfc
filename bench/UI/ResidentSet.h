#pragma once

#include <QString>

// The resident set of this process, read from /proc: the total the popover bench compares, and a
// table of where it lies (the heap, anonymous memory, ICU's data, fonts, Qt's and the other shared
// libraries, shared memory such as the X server's backing stores), so a figure that falls short of
// its goal says what dominates it.
namespace ResidentSet {

// VmRSS in kB; 0 when it cannot be read.
qint64 kB();
// The proportional set (Pss: each shared page divided among the processes that map it) in kB; 0
// when it cannot be read.
qint64 pssKB();
// One line per group of mappings, the largest first: "rss_kb pss_kb group", then the largest
// single mappings.
QString table();
// What a child of the bench does once it stands as measured: `afterMs` later it prints kB() and
// pssKB() on one line of standard output (and table() on standard error when started with --smaps) and quits.
void reportLater(int afterMs);

} // namespace ResidentSet
