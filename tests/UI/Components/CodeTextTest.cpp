// The code's grouping, the code text's words and fit, and the expiry ring's colour, width and
// help text.

#include "UI/Components/CodeTextWidget.h"
#include "UI/Components/ExpiryRingWidget.h"
#include "UI/Components/GroupedCode.h"
#include "UI/Components/Motion.h"

#include "CaseNames.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using TestSupport::PrintTo;

// The two group separators: U+2002, the en space, for wide text and U+2009, the thin space, for
// narrow text.
const QString en(QChar(0x2002));
const QString thin(QChar(0x2009));

struct GroupCase {
    const char* name;
    QString code;
    bool wide;
    QString grouped;
};

class GroupedCodeTest : public testing::TestWithParam<GroupCase> {};

TEST_P(GroupedCodeTest, SplitsEvenNumericCodesOfSixOrMore)
{
    EXPECT_EQ(groupedCode(GetParam().code, GetParam().wide), GetParam().grouped);
}

// Only codes of six or more characters, all digits and even in count, are split in half, and
// digits of other scripts count. The last case uses characters outside the basic plane, each
// taking two UTF-16 units, so the split falls after the third character and not after the sixth
// unit.
INSTANTIATE_TEST_SUITE_P(
    Codes, GroupedCodeTest,
    testing::Values(
        GroupCase{"SixWide", QStringLiteral("123456"), true,
                  QStringLiteral("123") + en + QStringLiteral("456")},
        GroupCase{"SixNarrow", QStringLiteral("123456"), false,
                  QStringLiteral("123") + thin + QStringLiteral("456")},
        GroupCase{"Eight", QStringLiteral("12345678"), true,
                  QStringLiteral("1234") + en + QStringLiteral("5678")},
        GroupCase{"Five", QStringLiteral("12345"), true, QStringLiteral("12345")},
        GroupCase{"Seven", QStringLiteral("1234567"), true, QStringLiteral("1234567")},
        GroupCase{"Empty", QString(), true, QString()},
        GroupCase{"Letters", QStringLiteral("12ab56"), true, QStringLiteral("12ab56")},
        GroupCase{"Mixed", QStringLiteral("A1B2C3"), true, QStringLiteral("A1B2C3")},
        GroupCase{"ArabicIndic", QStringLiteral("١٢٣٤٥٦"), true,
                  QStringLiteral("١٢٣") + en + QStringLiteral("٤٥٦")},
        GroupCase{"Bullets", QStringLiteral("••••••"), true, QStringLiteral("••••••")},
        // Six characters as users see them, though twelve code points: a digit and a combining
        // mark each, split between characters, never inside one.
        GroupCase{"CombiningMarks", QStringLiteral("1\u03052\u03053\u03054\u03055\u03056\u0305"), true,
                  QStringLiteral("1\u03052\u03053\u0305") + en + QStringLiteral("4\u03055\u03056\u0305")},
        GroupCase{"Supplementary", QStringLiteral("𝟏𝟐𝟑𝟒𝟓𝟔"), false,
                  QStringLiteral("𝟏𝟐𝟑") + thin + QStringLiteral("𝟒𝟓𝟔")}),
    TestSupport::CaseName());

// The spoken name puts a space between characters so each is read alone, and the concealed bullets
// stay ungrouped. At size 36 the blur radius is 7.2 and the tracking 1.8, a fifth and a twentieth
// of that size.
TEST(CodeTextTest, SpelledOutForScreenReadersAndBlurredWhileConcealed)
{
    const CodeText locked{QStringLiteral("••••••"), 36, true};
    EXPECT_EQ(locked.displayed(), QStringLiteral("••••••"));
    EXPECT_EQ(locked.accessibleName(), QStringLiteral("Code • • • • • •"));
    EXPECT_DOUBLE_EQ(locked.blurRadius(), 7.2);
    const CodeText code{QStringLiteral("123456"), 36, false};
    EXPECT_EQ(code.accessibleName(), QStringLiteral("Code 1 2 3 4 5 6"));
    EXPECT_EQ(code.displayed(), QStringLiteral("123") + en + QStringLiteral("456"));
    EXPECT_DOUBLE_EQ(code.blurRadius(), 0);
    EXPECT_DOUBLE_EQ(code.tracking(), 1.8);
}

// The scale is 1 at the size hint and drops below 1 when the widget is narrower. It stops at
// CodeText::minimumScale however narrow the widget gets, and the accessible name never changes
// with the scale.
TEST(CodeTextWidgetTest, ShrinksToFitButNotBelowTheMinimum)
{
    CodeTextWidget widget({QStringLiteral("12345678"), 36, false});
    widget.resize(widget.sizeHint());
    EXPECT_DOUBLE_EQ(widget.fittedScale(), 1.0);
    widget.resize(widget.sizeHint().width() * 2 / 3, widget.height());
    EXPECT_LT(widget.fittedScale(), 1.0);
    EXPECT_GE(widget.fittedScale(), CodeText::minimumScale);
    widget.resize(10, widget.height());
    EXPECT_DOUBLE_EQ(widget.fittedScale(), CodeText::minimumScale);
    EXPECT_EQ(widget.accessibleName(), QStringLiteral("Code 1 2 3 4 5 6 7 8"));
}

TEST(CodeTextWidgetTest, ConcealingBlursWithoutRebuilding)
{
    // With motion off the blur changes at once, so the radius can be read right after setText;
    // motion is turned back on at the end for the tests that follow.
    Motion::setEnabled(false);
    CodeTextWidget widget({QStringLiteral("123456"), 36, false});
    EXPECT_DOUBLE_EQ(widget.currentBlurRadius(), 0);
    widget.setText({QStringLiteral("123456"), 36, true});
    EXPECT_DOUBLE_EQ(widget.currentBlurRadius(), 7.2);
    widget.setText({QStringLiteral("123456"), 36, false});
    EXPECT_DOUBLE_EQ(widget.currentBlurRadius(), 0);
    Motion::setEnabled(true);
}

// A fixed UTC instant, so every ring below depends only on the seconds added to it.
const QDateTime start(QDate(2026, 3, 14), QTime(9, 0), QTimeZone::utc());

// The item is received at start and expires that many seconds later; a zero or negative count
// gives an item that expires no later than it was received.
CodeItem itemLasting(qint64 seconds)
{
    CodeItem item;
    item.received = start;
    item.expires = start.addSecs(seconds);
    return item;
}

struct RingCase {
    const char* name;
    qint64 lifetime;
    qint64 elapsed;
    qreal size;
    ExpiryRing::Tint tint;
    qreal fraction;
    qreal lineWidth;
    QString help;
};

class ExpiryRingTest : public testing::TestWithParam<RingCase> {};

TEST_P(ExpiryRingTest, ColourWidthAndHelp)
{
    const RingCase& c = GetParam();
    const ExpiryRing ring{itemLasting(c.lifetime), start.addSecs(c.elapsed), c.size};
    EXPECT_EQ(int(ring.tint()), int(c.tint));
    EXPECT_NEAR(ring.fraction(), c.fraction, 0.001);
    EXPECT_NEAR(ring.lineWidth(), c.lineWidth, 0.001);
    EXPECT_EQ(ring.helpText(), c.help);
}

using Tint = ExpiryRing::Tint;

// For a 30-second code the tint is orange with 7 seconds left but accent with 8, and red with 4
// but orange with 5; a 600-second code is orange with 150 left and red with 29. The line width is
// 3.08 at size 22 and 2.0 at 14. Past its end a ring is red and empty, while a zero or negative
// lifetime gives an empty ring that is orange; both say Expired.
INSTANTIATE_TEST_SUITE_P(
    Items, ExpiryRingTest,
    testing::Values(
        RingCase{"TotpFresh", 30, 0, 22, Tint::accent, 1.0, 3.08, QStringLiteral("Expires in 0:30")},
        RingCase{"TotpOrangeAt7", 30, 23, 22, Tint::orange, 7.0 / 30, 3.08,
                 QStringLiteral("Expires in 0:07")},
        RingCase{"TotpAccentAt8", 30, 22, 22, Tint::accent, 8.0 / 30, 3.08,
                 QStringLiteral("Expires in 0:08")},
        RingCase{"TotpRedAt4", 30, 26, 14, Tint::red, 4.0 / 30, 2.0, QStringLiteral("Expires in 0:04")},
        RingCase{"TotpNotRedAt5", 30, 25, 14, Tint::orange, 5.0 / 30, 2.0, QStringLiteral("Expires in 0:05")},
        RingCase{"MessageOrangeAt150", 600, 450, 22, Tint::orange, 0.25, 3.08,
                 QStringLiteral("Expires in 2:30")},
        RingCase{"MessageRedAt29", 600, 571, 22, Tint::red, 29.0 / 600, 3.08,
                 QStringLiteral("Expires in 0:29")},
        RingCase{"Expired", 600, 700, 22, Tint::red, 0.0, 3.08, QStringLiteral("Expired")},
        RingCase{"NoLifetime", 0, 0, 22, Tint::orange, 0.0, 3.08, QStringLiteral("Expired")},
        RingCase{"Backwards", -60, 0, 22, Tint::orange, 0.0, 3.08, QStringLiteral("Expired")}),
    TestSupport::CaseName());

TEST(ExpiryRingWidgetTest, ANewPeriodJumpsToFullWhileATickSweeps)
{
    // A move up to full, or from 0.5 up to 0.96, jumps; a small move down from 0.5 to 0.47 sweeps.
    EXPECT_FALSE(ExpiryRing::sweeps(0.03, 1.0));
    EXPECT_FALSE(ExpiryRing::sweeps(0.5, 0.96));
    EXPECT_TRUE(ExpiryRing::sweeps(0.5, 0.47));
    ExpiryRingWidget widget({itemLasting(30), start.addSecs(29), 22});
    widget.show();
    EXPECT_EQ(widget.size(), QSize(22, 22));
    // From one second left to a fresh period: the shown fraction is 1 right after setRing, and the
    // tool tip already follows the new ring.
    widget.setRing({itemLasting(30), start, 22});
    EXPECT_DOUBLE_EQ(widget.shownFraction(), 1.0) << "drawn at once";
    EXPECT_EQ(widget.toolTip(), QStringLiteral("Expires in 0:30"));
}

// A ring is resampled and repainted only when its arc moves by about half a device pixel (or its
// colour changes): the sweep of one tick is no sweep for a 10-minute code, a few steps for a
// 30-second one, and every frame for a big jump.
struct SweepCase {
    const char* name;
    qint64 lifetime;
    qint64 fromElapsed;
    qint64 toElapsed;
    qreal size;
    bool sweeps;
    int shortestStep; // milliseconds, when it sweeps
    int longestStep;
};

class ExpiryRingSweepTest : public testing::TestWithParam<SweepCase> {};

TEST_P(ExpiryRingSweepTest, StepsAsOftenAsTheArcVisiblyMoves)
{
    const SweepCase& c = GetParam();
    ExpiryRingWidget widget({itemLasting(c.lifetime), start.addSecs(c.fromElapsed), c.size});
    widget.show();
    const ExpiryRing next{itemLasting(c.lifetime), start.addSecs(c.toElapsed), c.size};
    widget.setRing(next);
    EXPECT_EQ(widget.isSweeping(), c.sweeps);
    if (c.sweeps) {
        EXPECT_GE(widget.sweepStep(), c.shortestStep);
        EXPECT_LE(widget.sweepStep(), c.longestStep);
        const ExpiryRing before{itemLasting(c.lifetime), start.addSecs(c.fromElapsed), c.size};
        // The shown fraction is checked right after setRing, before any sweep step has run.
        EXPECT_DOUBLE_EQ(widget.shownFraction(), before.fraction()) << "the sweep starts where the arc was";
    } else {
        EXPECT_DOUBLE_EQ(widget.shownFraction(), next.fraction()) << "no sweep: in place at once";
    }
}

// Refilling goes from 6/30 left to 27/30, a rise to 0.9, which is under the 0.95 below which a
// refill sweeps rather than jumps. LongJump goes the other way, from 27/30 down to 6/30.
INSTANTIATE_TEST_SUITE_P(
    Ticks, ExpiryRingSweepTest,
    testing::Values(
        // 0.1 and 0.06 px a second: nothing to sweep.
        SweepCase{"MessageCardTick", 600, 100, 101, 22, false, 0, 0},
        SweepCase{"MessageRowTick", 600, 100, 101, 14, false, 0, 0},
        // About 2 px and 1.3 px a second: a step every quarter and every 0.4 s.
        SweepCase{"VaultCardTick", 30, 10, 11, 22, true, 200, 300},
        SweepCase{"VaultRowTick", 30, 10, 11, 14, true, 350, 450},
        // A jump of most of the ring (after a sleep, or a ring refilling below 0.95): about every
        // frame (53 half pixels in the second at 14 points).
        SweepCase{"LongJump", 30, 3, 24, 22, true, 16, 16},
        SweepCase{"Refilling", 30, 24, 3, 14, true, 16, 20}),
    TestSupport::CaseName());

TEST(ExpiryRingWidgetTest, RepaintsWhenTheArcMovesHalfAPixelOrItsColourChanges)
{
    ExpiryRingWidget widget({itemLasting(600), start.addSecs(440), 22});
    int paints = 0;
    // Counts the paint events that reach the widget; returning false lets each paint go through.
    struct Counter : QObject {
        int* paints;
        explicit Counter(int* count) : paints(count) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            *paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter(&paints);
    widget.installEventFilter(&counter);
    widget.show();
    QCoreApplication::processEvents();
    // A forced synchronous paint gives the count a baseline above zero before the ticks.
    widget.repaint();
    const int first = paints;
    ASSERT_GT(first, 0);
    // Ticks of a 10-minute code: 0.1 px each, the fifth one makes half a pixel.
    for (qint64 elapsed = 441; elapsed <= 444; ++elapsed) {
        widget.setRing({itemLasting(600), start.addSecs(elapsed), 22});
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(paints, first) << "four ticks of 0.1 px repaint nothing";
    // Still drawn at 160 seconds left of 600, the value from before the four ticks.
    EXPECT_NEAR(widget.drawnFraction(), 160.0 / 600, 1e-9);
    widget.setRing({itemLasting(600), start.addSecs(446), 22});
    QCoreApplication::processEvents();
    EXPECT_EQ(paints, first + 1) << "the moves added up to more than half a pixel";
    // Six ticks from 440 add up to 0.6 px, so the drawn fraction moves to the current 154/600.
    EXPECT_NEAR(widget.drawnFraction(), 154.0 / 600, 1e-9);
    // At 150 s left the ring turns orange: repainted though the arc moved only 0.4 px.
    widget.setRing({itemLasting(600), start.addSecs(450), 22});
    QCoreApplication::processEvents();
    // From 446 to 450 the arc moves four ticks, 0.4 px, under half a pixel, but with 150 seconds
    // left the tint changes, so the ring repaints.
    EXPECT_EQ(paints, first + 2);
    EXPECT_EQ(widget.ring().tint(), ExpiryRing::Tint::orange);
}

} // namespace
