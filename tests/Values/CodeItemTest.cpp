/*
 * Tests CodeItem's derived texts and its two ways of being built, through table-driven cases
 * around the fixed kNow. The texts covered are the remaining-time and age labels, the origin line
 * and the legacy dismiss key. The items covered are those built from an IncomingMessage with a
 * code or a link, and those built from a vault login carrying a time-based code. Each row names
 * its input, which is streamed into the failure message so a failing row can be identified.
 */
#include "Values/CodeItem.h"

#include "QtPrinters.h"

#include <VarnoletCore/CodeExtractor.h>

#include <QLocale>

#include <gtest/gtest.h>

namespace {

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1718000000000, Qt::UTC);

// Offsets are milliseconds from kNow, so remaining(kNow) sees exactly expiresMsecs left and
// age(kNow) sees -receivedMsecs elapsed.
CodeItem itemAt(qint64 receivedMsecs, qint64 expiresMsecs)
{
    CodeItem item;
    item.received = kNow.addMSecs(receivedMsecs);
    item.expires = kNow.addMSecs(expiresMsecs);
    return item;
}

TEST(CodeItemRemaining, RoundsUpToWholeSeconds)
{
    // Remaining time rounds up to whole seconds: 1001 ms shows 0:02, and 59001 ms becomes 60 s,
    // which shows 1:00. Past 3599 s the label switches to whole hours, which round down, so
    // 7199000 ms is still 1 h. Anything not positive shows 0:00.
    const struct {
        qint64 leftMsecs;
        const char* text;
    } cases[] = {
        {200, "0:01"},    {0, "0:00"},      {-1, "0:00"},     {-90000, "0:00"},  {1000, "0:01"},
        {1001, "0:02"},   {59001, "1:00"},  {60000, "1:00"},  {600000, "10:00"}, {3599000, "59:59"},
        {3599001, "1 h"}, {3600000, "1 h"}, {7199000, "1 h"}, {7200000, "2 h"},  {36000000 * 10, "100 h"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(itemAt(0, row.leftMsecs).remaining(kNow), QString(row.text)) << row.leftMsecs << " ms";
    }
}

TEST(CodeItemAge, NowMinutesThenTimeOfDay)
{
    // Age counts whole minutes, rounding down: anything under 60000 ms shows now, and so does a
    // negative age, where the receipt lies in the future; 119999 ms is still 1 min. The cases stop
    // below an hour, where the next test takes over.
    const struct {
        qint64 agoMsecs;
        const char* text;
    } cases[] = {
        {0, "now"},        {59900, "now"},    {-5000, "now"},      {-7200000, "now"},   {60000, "1 min"},
        {119999, "1 min"}, {120000, "2 min"}, {3599000, "59 min"}, {3599999, "59 min"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(itemAt(-row.agoMsecs, 0).age(kNow), QString(row.text)) << row.agoMsecs << " ms";
    }
}

TEST(CodeItemAge, FromAnHourOnShowsTheLocalTimeOfDay)
{
    // The default locale applies to the whole process, so it is saved here and restored after the
    // loop, leaving later tests unaffected.
    const QLocale saved;
    const struct {
        QLocale locale;
        const char* format;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "h:mm AP"},
        {QLocale(QLocale::German, QLocale::Germany), "HH:mm"},
        // The C locale's own short time has seconds: hours and minutes all the same.
        {QLocale::c(), "HH:mm"},
        {QLocale(QStringLiteral("POSIX")), "HH:mm"},
    };
    for (const auto& row : cases) {
        QLocale::setDefault(row.locale);
        // Exactly one hour, and 5 h 17 min: from the hour on, age gives the receipt's local time
        // of day in the default locale, with hours and minutes only.
        for (const qint64 ago : {3600000LL, 5 * 3600000LL + 17 * 60000LL}) {
            const CodeItem item = itemAt(-ago, 0);
            // The expectation converts received to local time as well, so the test holds in
            // whatever time zone the machine uses.
            const QString expected = row.locale.toString(item.received.toLocalTime().time(), row.format);
            EXPECT_EQ(item.age(kNow), expected) << row.format;
        }
    }
    QLocale::setDefault(saved);
}

TEST(CodeItemOrigination, AddsTheSenderOnlyWhenItTellsSomething)
{
    // A sender equal to the service is dropped, but acme against Acme is kept, so that comparison
    // is case-sensitive. An empty sender and the no-reply address are dropped too, while a phone
    // number is appended after a middle dot.
    const struct {
        const char* sender;
        const char* service;
        const char* text;
    } cases[] = {
        {"+15551234", "Acme", "Messages \u00B7 +15551234"},
        {"Acme", "Acme", "Messages"},
        {"", "Acme", "Messages"},
        {"no-reply@acme.example", "Acme", "Messages"},
        {"acme", "Acme", "Messages \u00B7 acme"},
    };
    for (const auto& row : cases) {
        CodeItem item;
        item.sourceLabel = "Messages";
        item.sender = QString::fromUtf8(row.sender);
        item.service = QString::fromUtf8(row.service);
        EXPECT_EQ(item.origination(), QString::fromUtf8(row.text)) << row.sender;
    }
}

TEST(CodeItemLegacyKey, LowercasedSenderAndWholeSeconds)
{
    // The key is legacy:, then the lowercased sender, a bar, and the receipt time in whole
    // seconds. 1718000000999 ms gives 1718000000 and -1500 ms gives -1, so the seconds are
    // truncated toward zero rather than floored.
    const struct {
        const char* sender;
        qint64 receivedMsecs;
        const char* key;
    } cases[] = {
        {"Bob@Example.COM", 1718000000999, "legacy:bob@example.com|1718000000"},
        {"\xC3\x89MILE", 1000, "legacy:\xC3\xA9mile|1"},
        {"", 0, "legacy:|0"},
        {"x", -1500, "legacy:x|-1"},
    };
    for (const auto& row : cases) {
        CodeItem item;
        item.sender = QString::fromUtf8(row.sender);
        item.received = QDateTime::fromMSecsSinceEpoch(row.receivedMsecs, Qt::UTC);
        EXPECT_EQ(item.legacyDismissKey(), QString::fromUtf8(row.key)) << row.sender;
    }
}

// Service, sender, source label, receipt time and the final identifier, which feeds the dismiss
// key, are fixed; only the text, subject, mail flag and source key vary.
IncomingMessage message(QString text, std::optional<QString> subject = std::nullopt, bool isMail = false,
                        QString sourceKey = "messages")
{
    return IncomingMessage{std::move(text),
                           std::move(subject),
                           "Acme",
                           "+15550100",
                           std::move(sourceKey),
                           "Messages",
                           kNow,
                           isMail,
                           {},
                           QString("4711")};
}

TEST(CodeItemFromMessage, ExpiresAfterTheStatedValidityElseByKind)
{
    const QString stated = "Your code is 482913. It expires in 5 minutes.";
    // Pins the extractor's reading of the phrase to 300 s, so a failure in the rows below points
    // at CodeItem and not at the extractor.
    ASSERT_EQ(VarnoletCore::CodeExtractor::validity(stated.toStdString()), 300.0);
    const auto link = VarnoletCore::URL::parse("https://acme.example/login?t=1");
    // Without a stated validity, the lifetime depends on the kind: 600 s when a code is given,
    // even an empty one, and 1800 s for a link alone. A stated validity wins in both cases.
    const struct {
        const char* name;
        QString text;
        std::optional<QString> code;
        qint64 lifetime;
    } cases[] = {
        {"CodeWithoutPhrase", "Your code is 482913", QString("482913"), 600},
        {"LinkOnly", "Sign in with the link below", std::nullopt, 1800},
        {"EmptyCodeCountsAsGiven", "Sign in", QString(""), 600},
        {"StatedWithCode", stated, QString("482913"), 300},
        {"StatedLinkOnly", stated, std::nullopt, 300},
    };
    for (const auto& row : cases) {
        const CodeItem item(message(row.text), row.code, link);
        EXPECT_EQ(item.received.secsTo(item.expires), row.lifetime) << row.name;
        // A missing code is stored as an empty string.
        EXPECT_EQ(item.code, row.code.value_or(QString())) << row.name;
    }
}

TEST(CodeItemFromMessage, OriginFollowsTheSource)
{
    // The exact source key test gives the test origin whatever the mail flag, but Test in another
    // case does not; in the other rows the origin follows the mail flag.
    const struct {
        const char* sourceKey;
        bool isMail;
        CodeItem::Origin origin;
    } cases[] = {
        {"messages", false, CodeItem::Origin::messages},
        {"applemail", true, CodeItem::Origin::mail},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true, CodeItem::Origin::mail},
        {"test", false, CodeItem::Origin::test},
        {"test", true, CodeItem::Origin::test},
        {"Test", false, CodeItem::Origin::messages},
    };
    for (const auto& row : cases) {
        const CodeItem item(message("Code 123456", std::nullopt, row.isMail, row.sourceKey),
                            QString("123456"), std::nullopt);
        EXPECT_EQ(item.origin, row.origin) << row.sourceKey;
    }
}

TEST(CodeItemFromMessage, PreviewAndSnippetAreCutInCharacters)
{
    const QString longSubject = QString(100, 'a') + "\n" + QString(99, 'b'); // 200 characters
    // A family emoji is one character of seven code points (eleven UTF-16 units).
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                                             "\xF0\x9F\x91\xA7");
    QString families;
    for (int i = 0; i < 300; ++i) {
        families += family;
    }
    const QString dash = QString::fromUtf8(" \xE2\x80\x94 ");
    // Text is flattened: runs of whitespace, including other Unicode spaces and CR LF, become one
    // space, and the ends are trimmed. The preview is the subject as given, or the flattened text
    // when the subject is empty or absent, cut to 160 characters. The snippet is the subject, a
    // dash and the flattened text, cut to 280 characters, and an empty subject still brings the
    // dash. The family rows show that the cuts count whole emoji rather than UTF-16 units.
    const struct {
        const char* name;
        QString text;
        std::optional<QString> subject;
        QString preview;
        QString snippet;
    } cases[] = {
        {"FlattenedText", "  Hello \n\n\t world  ", std::nullopt, "Hello world", "Hello world"},
        {"UnicodeSpaces",
         QString::fromUtf8("a\xC2\xA0\xE2\x80\xA8"
                           "b\r\nc"),
         std::nullopt, "a b c", "a b c"},
        {"SubjectKeptAsIs", "body  text", QString(" Sign in\n"), " Sign in\n",
         " Sign in\n" + dash + "body text"},
        {"LongSubject", "tail", longSubject, longSubject.left(160), (longSubject + dash + "tail").left(280)},
        {"EmptySubject", " x  y ", QString(""), "x y", dash + "x y"},
        {"ClustersNotUnits", families, std::nullopt, families.left(160 * family.size()),
         families.left(280 * family.size())},
        {"EmptyText", "", std::nullopt, "", ""},
    };
    for (const auto& row : cases) {
        // The mail flag is set exactly when a subject is given.
        const CodeItem item(message(row.text, row.subject, row.subject.has_value()), QString("1"),
                            std::nullopt);
        EXPECT_EQ(item.preview, row.preview) << row.name;
        EXPECT_EQ(item.snippet, row.snippet) << row.name;
    }
}

TEST(CodeItemFromMessage, CopiesTheMessageFields)
{
    IncomingMessage mail{"Use 482913 to sign in to Acme.",
                         QString("Your Acme code"),
                         "Acme",
                         "no-reply@accounts.acme-shop.co.uk",
                         "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                         "Work mail",
                         kNow,
                         true,
                         {},
                         QString("77:12")};
    const auto link = VarnoletCore::URL::parse("https://accounts.acme-shop.co.uk/verify");
    const CodeItem item(mail, QString("482913"), link);
    // Every construction draws a fresh random id, even from the same message, as the next check
    // shows.
    EXPECT_FALSE(item.id.isNull());
    EXPECT_NE(CodeItem(mail, QString("482913"), link).id, item.id);
    EXPECT_EQ(item.link, link);
    EXPECT_EQ(item.sourceLabel, "Work mail");
    EXPECT_EQ(item.accountLabel, "Work mail");
    EXPECT_EQ(item.sourceKey, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(item.sender, "no-reply@accounts.acme-shop.co.uk");
    EXPECT_EQ(item.received, kNow);
    // The dismiss key joins the source key and the message's final identifier with a bar.
    EXPECT_EQ(item.dismissKey, "message:E621E1F8-C36C-495A-93FC-0C247A3E6E5F|77:12");
    EXPECT_FALSE(item.used);
    EXPECT_EQ(item.service, "Acme");
    // The expected domain drops the accounts label but keeps both labels of co.uk.
    EXPECT_EQ(item.domain, QString("acme-shop.co.uk"));
}

// The secret may be a bare key or an otpauth URI; the period test passes a URI.
VarnoletCore::VaultCode login(std::string id, std::optional<std::string> username,
                              std::optional<std::string> domain,
                              std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ")
{
    return VarnoletCore::VaultCode{std::move(id), "Acme", std::move(username), std::move(domain),
                                   std::move(secret)};
}

TEST(CodeItemFromVault, CurrentCodeOfItsTimeStep)
{
    // RFC 6238's SHA-1 key; at 59 s its 8-digit code is 94287082, so 6 digits give 287082.
    const auto item = CodeItem::fromVault(login("id-1", "ann", "acme.example"),
                                          QDateTime::fromMSecsSinceEpoch(59000, Qt::UTC));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->code, "287082");
    // received and expires bound the 30 s time step that holds the given moment: 59 s lies in [30
    // s, 60 s), and 75 s lies in [60 s, 90 s).
    EXPECT_EQ(item->received, QDateTime::fromMSecsSinceEpoch(30000, Qt::UTC));
    EXPECT_EQ(item->expires, QDateTime::fromMSecsSinceEpoch(60000, Qt::UTC));

    const auto later = CodeItem::fromVault(login("id-1", "ann", "acme.example"),
                                           QDateTime::fromMSecsSinceEpoch(75000, Qt::UTC));
    EXPECT_EQ(later->received, QDateTime::fromMSecsSinceEpoch(60000, Qt::UTC));
    EXPECT_EQ(later->expires, QDateTime::fromMSecsSinceEpoch(90000, Qt::UTC));

    // The period of 45 in the URI moves the step boundaries: 100 s lies in [90 s, 135 s).
    const auto slow = CodeItem::fromVault(
        login("id-2", std::nullopt, std::nullopt, "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&period=45"),
        QDateTime::fromMSecsSinceEpoch(100000, Qt::UTC));
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(slow->received, QDateTime::fromMSecsSinceEpoch(90000, Qt::UTC));
    EXPECT_EQ(slow->expires, QDateTime::fromMSecsSinceEpoch(135000, Qt::UTC));
}

TEST(CodeItemFromVault, UnusableSecretGivesNoItem)
{
    // An empty secret, a digit string, a counter-based hotp URI and a single character all yield
    // nullopt rather than an item.
    for (const char* secret : {"", "0189", "otpauth://hotp/x?secret=GEZDGNBV", "A"}) {
        EXPECT_FALSE(CodeItem::fromVault(login("id", "ann", std::nullopt, secret), kNow).has_value())
            << secret;
    }
}

TEST(CodeItemFromVault, AccountTextAndFields)
{
    // The account label and the preview prefer the username, then the domain, and are otherwise
    // empty; the snippet puts the service and a dash in front even when the account is empty.
    const struct {
        const char* name;
        std::optional<std::string> username;
        std::optional<std::string> domain;
        QString account;
    } cases[] = {
        {"UserName", "ann@acme.example", "acme.example", "ann@acme.example"},
        {"DomainOnly", std::nullopt, "acme.example", "acme.example"},
        {"Neither", std::nullopt, std::nullopt, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto item = CodeItem::fromVault(login("item-7", row.username, row.domain), kNow);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->origin, CodeItem::Origin::vault);
        EXPECT_EQ(item->service, "Acme");
        EXPECT_EQ(item->sourceLabel, "Bitwarden");
        EXPECT_EQ(item->sourceKey, "item-7");
        EXPECT_EQ(item->accountLabel, row.account);
        EXPECT_EQ(item->preview, row.account);
        EXPECT_EQ(item->snippet, QString::fromUtf8("Acme \xE2\x80\x94 ") + row.account);
        EXPECT_EQ(item->sender, "");
        EXPECT_FALSE(item->link.has_value());
        EXPECT_EQ(item->domain,
                  row.domain ? std::optional<QString>(QString::fromStdString(*row.domain)) : std::nullopt);
        EXPECT_EQ(item->dismissKey, "vault:item-7");
        EXPECT_FALSE(item->used);
    }
}

TEST(CodeItemFromVault, StableIds)
{
    // A vault item's id depends only on its vault id. Standard UUID text in either case is taken
    // as that UUID; other text, including the braced form, goes through the hash.
    const QUuid uuid = QUuid::fromString(QLatin1String("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    const struct {
        const char* id;
        QUuid expected;
    } cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", uuid},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", uuid},
        // The first sixteen bytes of SHA-256("bitwarden-item-1"), version and variant bits untouched.
        {"bitwarden-item-1", QUuid::fromString(QLatin1String("271F3EFB-6A48-D2A5-46CB-EF6178B4D6FB"))},
        {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
         CodeItem::vaultID("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")},
    };
    for (const auto& row : cases) {
        const auto item = CodeItem::fromVault(login(row.id, "ann", std::nullopt), kNow);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->id, row.expected) << row.id;
        // The same vault id with another username an hour later must give the same id, so the item
        // keeps its identity as its code rolls over.
        EXPECT_EQ(CodeItem::fromVault(login(row.id, "bob", std::nullopt), kNow.addSecs(3600))->id, item->id);
    }
    EXPECT_NE(CodeItem::vaultID("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"), uuid)
        << "only the standard text form is taken as it is";
}

} // namespace
