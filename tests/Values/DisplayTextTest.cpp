/*
 * Checks DisplayText::cleaned against a table in which each row is one parameterized case, named
 * by its name field through TestSupport::CaseName. The rows expect C0 and C1 controls, DEL,
 * bidirectional overrides and isolates, zero-width invisibles and the soft hyphen to vanish. Line
 * feed, tab, non-BMP text and the zero-width joiner and non-joiner are expected to stay, and
 * Lines::one also turns line breaks into spaces.
 */
#include "Values/DisplayText.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

namespace {

using DisplayText::Lines;

struct Case {
    const char* name;
    QString input;
    QString expected;
    // Defaults to Lines::many, so only rows that pass Lines::one exercise the single-line mode.
    Lines lines = Lines::many;
};

class DisplayTextCleaned : public testing::TestWithParam<Case> {};

TEST_P(DisplayTextCleaned, RemovesControlsAndKeepsTheRest)
{
    // The whole output is compared, so a row fails if anything is removed beyond the listed
    // characters, not only if something is left behind.
    EXPECT_EQ(DisplayText::cleaned(GetParam().input, GetParam().lines), GetParam().expected);
}

// In the escape-sequence row only ESC and BEL go, and the printable rest of each sequence stays.
// CR is dropped from CRLF in the default mode. With Lines::one, each of U+2028, U+2029 and CRLF
// becomes one space while the tab stays, so "c\r\nd\te" gives "c d\te". A null QString comes back
// as a null QString.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayTextCleaned,
    testing::Values(
        Case{"Plain", QStringLiteral("Your code is 123456"), QStringLiteral("Your code is 123456")},
        Case{"TerminalTitleAndColour", QStringLiteral("\x1b]0;PWNED\x07\x1b[31mEvil"), QStringLiteral("]0;PWNED[31mEvil")},
        Case{"LineFeedAndTabStay", QStringLiteral("a\nb\tc\r\n"), QStringLiteral("a\nb\tc\n")},
        Case{"DeleteAndC1", QStringLiteral("a\x7f" "b") + QChar(0x85) + QChar(0x9b) + QStringLiteral("c"), QStringLiteral("abc")},
        Case{"BidiOverrideAndIsolates",
             QStringLiteral("pay") + QChar(0x202E) + QStringLiteral("lmth.exe") + QChar(0x2066) + QChar(0x2069) +
                 QChar(0x200F) + QChar(0x061C),
             QStringLiteral("paylmth.exe")},
        Case{"NonBmpAndJoinersKept", QStringLiteral("👩‍💻 café") + QChar(0x200D), QStringLiteral("👩‍💻 café") + QChar(0x200D)},
        Case{"InvisiblesRemoved",
             QStringLiteral("pay") + QChar(0x200B) + QStringLiteral("pal") + QChar(0x2060) + QStringLiteral(".com") +
                 QChar(0xFEFF) + QStringLiteral(" in") + QChar(0x00AD) + QStringLiteral("voice"),
             QStringLiteral("paypal.com invoice")},
        Case{"NonJoinerKept", QStringLiteral("می") + QChar(0x200C) + QStringLiteral("خواهم"),
             QStringLiteral("می") + QChar(0x200C) + QStringLiteral("خواهم")},
        Case{"SeparatorsKeptWhereLinesAreShown",
             QStringLiteral("Signed in as a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) + QStringLiteral("c"),
             QStringLiteral("Signed in as a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) + QStringLiteral("c")},
        Case{"OneLineTurnsEveryLineBreakIntoASpace",
             QStringLiteral("Signed in as a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) +
                 QStringLiteral("c\r\nd\te"),
             QStringLiteral("Signed in as a b c d\te"), Lines::one},
        Case{"OneLineStillRemovesControlsAndBidi",
             QStringLiteral("evil") + QChar(0x202E) + QStringLiteral("\x1b[2Jmail") + QChar(0x200B) + QStringLiteral("@x.test"),
             QStringLiteral("evil[2Jmail@x.test"), Lines::one},
        Case{"OneLinePlainIsUnchanged", QStringLiteral("ann@example.org"), QStringLiteral("ann@example.org"), Lines::one},
        Case{"Empty", QString(), QString()}),
    TestSupport::CaseName());

} // namespace
