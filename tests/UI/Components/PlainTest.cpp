// Outside text reaches labels, tool tips and assistive technology as the characters it is, never as
// markup.

#include "UI/Components/Plain.h"

#include <QAccessible>
#include <QLabel>
#include <QTextDocument>

#include "CaseNames.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::PrintTo;

struct Case {
    const char* name;
    QString text;
    QString shown; // what the user reads
};

class PlainToolTipTest : public testing::TestWithParam<Case> {};

TEST_P(PlainToolTipTest, ShowsTheTextLiterally)
{
    const Case& c = GetParam();
    const QString tip = Plain::toolTip(c.text);
    // Marked as rich text, so Qt does not guess, and escaped, so nothing in it is a tag.
    EXPECT_TRUE(Qt::mightBeRichText(tip));
    EXPECT_FALSE(tip.contains(QLatin1String("<img")));
    QTextDocument document;
    document.setHtml(tip);
    EXPECT_EQ(document.toPlainText(), c.shown);
}

// A widget's help reaches assistive technology as its plain text: Qt's accessible description of a
// widget is its tool tip as it stands, markup included, unless the widget has a description.
TEST_P(PlainToolTipTest, TheDescriptionIsThePlainText)
{
    const Case& c = GetParam();
    QWidget widget;
    Plain::updateToolTip(widget, c.text);
    EXPECT_EQ(widget.toolTip(), Plain::toolTip(c.text));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&widget);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Description), c.shown);

    Plain::updateToolTip(widget, QString());
    EXPECT_TRUE(widget.toolTip().isEmpty());
    EXPECT_TRUE(iface->text(QAccessible::Description).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PlainToolTipTest,
    testing::Values(Case{"Image", QStringLiteral("<img src=file:///etc/passwd>"),
                         QStringLiteral("<img src=file:///etc/passwd>")},
                    Case{"Bold", QStringLiteral("<b>Bank</b> & Co"), QStringLiteral("<b>Bank</b> & Co")},
                    Case{"Entity", QStringLiteral("&lt;"), QStringLiteral("&lt;")},
                    Case{"LineBreak", QStringLiteral("first\nsecond"), QStringLiteral("first\nsecond")},
                    Case{"Controls", QStringLiteral("a\u202Eb\x1b[31m"), QStringLiteral("ab[31m")}),
    TestSupport::CaseName());

TEST(PlainTest, AnEmptyTextHasNoToolTip)
{
    EXPECT_TRUE(Plain::toolTip(QString()).isEmpty());
}

TEST(PlainTest, LabelsShowMarkupAsText)
{
    QLabel label;
    label.setTextFormat(Qt::RichText);
    Plain::setText(label, QStringLiteral("<i>Shop</i>\u200F"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), QStringLiteral("<i>Shop</i>"));
}

} // namespace
