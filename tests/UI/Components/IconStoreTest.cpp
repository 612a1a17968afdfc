/*
 * Tests the icon store and the helpers it is built from: which domains may load, which addresses
 * count as public, how link tags are found and ordered, which pictures count as opaque squares,
 * and which image structures are refused before decoding. The store cases run a real IconStore
 * against IconServer through StoreFixture. The fixture maps the test names to loopback addresses,
 * trusts only the server's CA and can scale the time limits. Each case scripts answers, loads
 * shop.test, then checks the files left, the exact order of requests, that the decoy address got
 * nothing, and that no request carried anything of the user.
 */
#include "UI/Components/IconStore.h"
#include "UI/Components/IconAddress.h"
#include "UI/Components/IconDomain.h"
#include "UI/Components/IconFetch.h"
#include "UI/Components/IconImage.h"

#include "IconServer.h"
#include "IconStoreTestPolicy.h"

#include "Async.h"
#include "CaseNames.h"
#include "ManualClock.h"
#include "PostedEvents.h"
#include "TempHome.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QNetworkReply>
#include <QPainter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpServer>
#include <QThreadPool>

#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <utility>

namespace {

using TestSupport::PrintTo;

// The address the test names resolve to, and one of the two addresses (with kServer6) exempted
// from the public-address check when Options::allowLoopback is set.
const QHostAddress kServer(QStringLiteral("127.0.0.1"));
// A second loopback address with the same answers: a request that slipped past the address check
// would land here and be recorded.
const QHostAddress kDecoy(QStringLiteral("127.0.0.2"));
// The server's IPv6 face, let through like its IPv4 one.
const QHostAddress kServer6(QStringLiteral("::1"));

// Writes through a QBuffer opened on the returned array, so the bytes are whatever Qt's writer for
// format produces; the result of save is not checked.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// ARGB32 keeps an alpha channel, so a test can later make single pixels transparent; the default
// colour has alpha 255, so the whole picture starts fully opaque.
QImage solid(int w, int h, QColor colour = QColor(20, 120, 200))
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A round logo on a transparent ground: not full-bleed.
QImage roundLogo(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    // The transparent ground leaves the corners and edges around the ellipse at alpha 0.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(QColor(200, 40, 40));
    painter.setPen(Qt::NoPen);
    // The ellipse is inset by a tenth on each side: for side 64 its box runs from 6.4 to 57.6, so
    // no edge pixel is painted and the picture is not full-bleed.
    painter.drawEllipse(QRectF(side * 0.1, side * 0.1, side * 0.8, side * 0.8));
    return image;
}

QByteArray png(const QImage& image)
{
    return encoded(image, "png");
}

// Little-endian, low byte first, as ICO and GIF fields are stored: 0x0102 becomes 0x02 then 0x01.
void put16(QByteArray& out, quint16 v)
{
    out += char(v & 0xff);
    out += char(v >> 8);
}
// Two little-endian halves, low half first, make a four-byte little-endian value.
void put32(QByteArray& out, quint32 v)
{
    put16(out, quint16(v & 0xffff));
    put16(out, quint16(v >> 16));
}

// An ICO file with one 32-bit picture per side, as Windows writes them.
QByteArray ico(const std::vector<int>& sides)
{
    // The six-byte header: a reserved zero, type 1 for an icon, then the number of pictures.
    QByteArray head;
    put16(head, 0);
    put16(head, 1);
    put16(head, quint16(sides.size()));
    QByteArray data;
    // Picture data starts after the header and one 16-byte directory entry per side; for three
    // sides that is 6 + 48 = 54.
    const qsizetype dataStart = 6 + 16 * qsizetype(sides.size());
    for (int side : sides) {
        QByteArray dib;
        // A 40-byte bitmap header. The height is twice the side because an ICO bitmap counts the
        // colour rows and the mask rows together.
        put32(dib, 40);
        put32(dib, quint32(side));
        put32(dib, quint32(side * 2));
        // One plane, 32 bits per pixel.
        put16(dib, 1);
        put16(dib, 32);
        // The remaining six header fields (compression, image size, resolutions and colour counts)
        // stay zero.
        for (int i = 0; i < 6; ++i) {
            put32(dib, 0);
        }
        // side * side pixels of four bytes each, every one the same opaque colour.
        for (int i = 0; i < side * side; ++i) {
            dib += QByteArray("\xc8\x78\x14\xff", 4); // opaque BGRA
        }
        // One mask bit per pixel, each row padded to whole 32-bit words: for side 48 that is 2
        // words * 4 bytes * 48 rows = 384 bytes. All are zero, so every pixel shows.
        dib += QByteArray(((side + 31) / 32) * 4 * side, '\0'); // the AND mask
        // Width and height are one byte each in the directory, where 0 means 256; any side of 256
        // or more is written as 0.
        head += char(side >= 256 ? 0 : side);
        head += char(side >= 256 ? 0 : side);
        // The colour count and the reserved byte, both zero.
        head += '\0';
        head += '\0';
        put16(head, 1);
        put16(head, 32);
        // The byte size of this picture's bitmap.
        put32(head, quint32(dib.size()));
        // The file offset of this bitmap: the end of the directory plus the bitmaps already
        // appended before it.
        put32(head, quint32(dataStart + data.size()));
        data += dib;
    }
    // The directory comes first, then every bitmap in the same order as its entry.
    return head + data;
}

// A 64 by 64 vector picture. SvgRefused expects it refused whether it is served as SVG or as an
// icon type.
const QByteArray kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                        "<rect width=\"64\" height=\"64\" fill=\"#1478c8\"/></svg>";

// A 200 answer with this body and Content-Type; PNG is the default type, and html reuses this with
// an HTML type.
IconServer::Answer image(QByteArray bytes, QByteArray type = "image/png")
{
    IconServer::Answer answer;
    answer.type = std::move(type);
    answer.body = std::move(bytes);
    return answer;
}
IconServer::Answer html(QByteArray text)
{
    return image(std::move(text), "text/html; charset=utf-8");
}
// Only a status and a Location, with no body or type. CookiesAreNeverSentBack uses it for a 404
// solely to carry a cookie.
IconServer::Answer redirect(QByteArray location, int status = 302)
{
    IconServer::Answer answer;
    answer.status = status;
    answer.location = std::move(location);
    return answer;
}

// ---- Which domains load at all -------------------------------------------------------------------

TEST(IconDomain, RegistrableDomainsInTheirASCIIForm)
{
    const struct {
        const char* domain;
        const char* ascii;
    } accepted[] = {
        {"shop.test", "shop.test"}, {"bbc.co.uk", "bbc.co.uk"}, {"bücher.de", "xn--bcher-kva.de"}};
    // Each accepted domain comes back in ASCII form: an internationalised label is converted to
    // punycode, and the others are unchanged.
    for (const auto& row : accepted) {
        EXPECT_EQ(IconDomain::loadable(QString::fromUtf8(row.domain)), QString::fromLatin1(row.ascii))
            << row.domain;
    }
    const char* const refused[] = {"127.0.0.1",  "localhost", "www.shop.test", "../x",
                                   "a/b.c",      "",          "shop..test",    "-shop.test",
                                   "shop.test.", "1.2",       "[::1]",         "shop_x.test",
                                   // public suffixes: anyone registers under them
                                   "co.uk",      "github.io", "com.au"};
    for (const char* domain : refused) {
        EXPECT_EQ(IconDomain::loadable(QString::fromUtf8(domain)), std::nullopt) << domain;
    }
}

TEST(IconAddress, OnlyPublicAddressesAreReached)
{
    const struct {
        const char* address;
        bool isPublic;
    } rows[] = {
        {"93.184.216.34", true},
        {"2606:2800:220:1::1", true},
        {"100.63.255.255", true},
        {"0.0.0.0", false},
        {"127.0.0.1", false},
        {"127.0.0.2", false},
        {"10.0.0.1", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"192.168.1.1", false},
        {"169.254.1.1", false},
        {"100.64.0.1", false},
        {"224.0.0.251", false},
        {"::", false},
        {"::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"fe80::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:10.0.0.1", false},
        {"::ffff:93.184.216.34", true},
        // special-purpose IPv4 blocks
        {"192.0.0.1", false},
        {"198.18.0.1", false},
        {"198.19.255.255", false},
        {"198.20.0.1", true},
        {"240.0.0.1", false},
        {"255.255.255.255", false},
        // IPv4 carried inside IPv6 is judged as that IPv4 address
        {"::10.0.0.1", false},
        {"::93.184.216.34", true},
        {"::ffff:0:10.0.0.1", false},
        {"::ffff:0:93.184.216.34", true},
        {"64:ff9b::127.0.0.1", false},
        {"64:ff9b::c0a8:101", false},
        {"64:ff9b::93.184.216.34", true},
        {"2002:0a00:0001::1", false},
        {"2002:c0a8:0101::1", false},
        {"2002:5db8:d822::1", true},
        // prefixes that never name a public host themselves
        {"64:ff9b:1::5db8:d822", false},
        {"2001:0:4136:e378:8000:63bf:3fff:fdd2", false},
        {"fec0::1", false},
        {"feff::1", false},
    };
    // Each row goes through QHostAddress parsing first, so the text forms above must be valid for
    // Qt.
    for (const auto& row : rows) {
        EXPECT_EQ(IconAddress::isPublic(QHostAddress(QString::fromLatin1(row.address))), row.isPublic)
            << row.address;
    }
}

// ---- The page's link tags -------------------------------------------------------------------------

struct DeclaredCase {
    // expected lists each href with whether it came from an apple-touch-icon rel, in the order the
    // store is to try them.
    const char* name;
    const char* html;
    std::vector<std::pair<QString, bool>> expected;
};

class DeclaredIcons : public testing::TestWithParam<DeclaredCase> {};

TEST_P(DeclaredIcons, FindsAndOrdersTheLinkTags)
{
    // Only well-formed link tags with a quoted rel and href count. The order puts touch links
    // first, then larger declared sizes; a size that is not a plain number, such as any, 32X32 or
    // a missing one, counts as zero, and ties keep page order.
    EXPECT_EQ(IconStore::declaredIcons(QString::fromUtf8(GetParam().html)), GetParam().expected);
}

// TouchFirstThenLargerSizes gives the trace: the touch link is last on the page but first in the
// result, and 192 comes before 16. In SizesAnyAndUpperCaseXCountAsZero, 180 leads and the three
// zero-size links keep their page order.
INSTANTIATE_TEST_SUITE_P(
    IconStore, DeclaredIcons,
    testing::Values(
        DeclaredCase{
            "TouchFirstThenLargerSizes",
            R"(<link rel="icon" sizes="16x16" href="/16.png"><link rel='icon' sizes='192x192' href='/192.png'>)"
            R"(<link rel="apple-touch-icon" href="/touch.png">)",
            {{"/touch.png", true}, {"/192.png", false}, {"/16.png", false}}},
        DeclaredCase{
            "UnquotedValuesIgnored",
            R"(<link rel=icon href="/a.png"><link rel="icon" href=/b.png><link rel="icon" href="/c.png">)",
            {{"/c.png", false}}},
        DeclaredCase{
            "SizesAnyAndUpperCaseXCountAsZero",
            R"(<link rel="icon" sizes="any" href="/any.svg"><link rel="icon" sizes="32X32" href="/32X.png">)"
            R"(<link rel="icon" sizes="180x180" href="/180.png"><link rel="icon" href="/none.png">)",
            {{"/180.png", false}, {"/any.svg", false}, {"/32X.png", false}, {"/none.png", false}}},
        DeclaredCase{
            "CaseInsensitiveTagsAndRel",
            R"(<LINK REL="Shortcut Icon" HREF="/fav.ico"><link rel="Apple-Touch-Icon-Precomposed" href="/t.png">)",
            {{"/t.png", true}, {"/fav.ico", false}}},
        DeclaredCase{
            "OtherRelsAndTagsSkipped",
            R"(<link rel="stylesheet" href="/s.css"><a rel="icon" href="/a.png"><linked rel="icon" href="/l.png">)"
            R"(<link rel="icon"><link href="/x.png">)",
            {}},
        DeclaredCase{
            "EqualEntriesKeepDocumentOrder",
            R"(<link rel="icon" href="/1.png"><link rel="icon" href="/2.png"><link rel="icon" href="/3.png">)",
            {{"/1.png", false}, {"/2.png", false}, {"/3.png", false}}}),
    TestSupport::CaseName());

TEST(DeclaredIcons, AnUnclosedTagStopsTheSearchInTime)
{
    // "<link" after "<link" without a ">" would make the tag expression scan to the end from every
    // one of them, for hours; the time limit ends it as "no more tags". The limit counts ICU's steps,
    // so a loaded machine takes longer over it (a second or two): the bound only tells a hang.
    QString page = QStringLiteral(R"(<link rel="icon" href="/first.png">)");
    // After one complete tag come 300,000 unclosed "<link " openings, about 1.8 million
    // characters. The complete tag before them must still be found.
    page += QStringLiteral("<link ").repeated(300'000);
    QElapsedTimer timer;
    timer.start();
    const auto found = IconStore::declaredIcons(page);
    // A bound that only tells a hang from slowness: 60 s is far beyond the second or two a loaded
    // machine may need.
    EXPECT_LT(timer.elapsed(), 60'000);
    ASSERT_FALSE(found.empty());
    // The time limit ends the search as "no more tags", so the tags already found are kept.
    EXPECT_EQ(found.front().first, "/first.png");
}

// ---- Opaque squares -------------------------------------------------------------------------------

TEST(IconStore, OpaqueSquares)
{
    QImage holed = solid(64, 64);
    // One transparent pixel near a corner is enough to fail the check.
    holed.setPixelColor(1, 1, Qt::transparent);
    QImage faint = solid(64, 64);
    faint.setPixelColor(62, 62, QColor(0, 0, 0, 240)); // alpha 0.94
    // Side ratios of 1.03 pass and 1.05 fail. 1x1 fails while 3x3 passes, so a picture of a single
    // pixel is too small. A null image fails rather than being taken as empty and opaque.
    const struct {
        const char* name;
        QImage image;
        bool opaqueSquare;
    } rows[] = {
        {"100x103", solid(100, 103), true},   {"100x105", solid(100, 105), false},
        {"transparent (1, 1)", holed, false}, {"corner alpha 0.94", faint, false},
        {"1x1", solid(1, 1), false},          {"3x3", solid(3, 3), true},
        {"round logo", roundLogo(64), false}, {"null", QImage(), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IconStore::isOpaqueSquare(row.image), row.opaqueSquare) << row.name;
    }
}

// ---- Pictures that would keep a decoder busy ------------------------------------------------------

QByteArray progressiveJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Progressive writing splits the picture into several scans, so this is a real logo with more
    // than one scan, which must still pass the scan limit.
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes;
}

// A JPEG of `scans` empty start-of-scan segments, as a scan bomb is built.
QByteArray scanBomb(int scans)
{
    // The stream is open and close bytes around scans copies of one 11-byte segment, so it is 4 +
    // 11 * scans bytes long: 444 for 40 scans. It has no picture in it, and the rows expect
    // decoding to fail.
    QByteArray bytes("\xff\xd8", 2);
    for (int i = 0; i < scans; ++i) {
        bytes += QByteArray("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x00", 11);
    }
    return bytes + QByteArray("\xff\xd9", 2);
}

// A 64 x 64 GIF of `frames` one-block frames; a colour table and an extension before each frame make
// the walk go through every kind of block.
QByteArray gif(int frames)
{
    // The GIF header, then a logical screen of 64 by 64.
    QByteArray bytes("GIF89a", 6);
    put16(bytes, 64);
    put16(bytes, 64);
    bytes += QByteArray("\x80\x00\x00", 3); // a global colour table of two entries
    // The two three-byte colour-table entries, all zero.
    bytes += QByteArray(6, '\0');
    for (int i = 0; i < frames; ++i) {
        bytes += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8); // graphic control
        // Each frame's image descriptor: position 0,0 and size 64 by 64, followed by its single
        // small data block.
        bytes += char(0x2c);
        put16(bytes, 0);
        put16(bytes, 0);
        put16(bytes, 64);
        put16(bytes, 64);
        bytes += QByteArray("\x00\x02\x02\x4c\x01\x00", 6);
    }
    // The trailer byte that ends the stream.
    return bytes + char(0x3b);
}

// An ICO whose directory announces `entries` pictures, all of them empty.
QByteArray icoDirectory(int entries)
{
    // A six-byte header and entries zeroed directory records, with no picture data: 6 + 16 *
    // entries bytes, so 1046 for 65 entries.
    QByteArray bytes;
    put16(bytes, 0);
    put16(bytes, 1);
    put16(bytes, quint16(entries));
    return bytes + QByteArray(16 * qsizetype(entries), '\0');
}

TEST(IconImage, RefusesFromTheStructureWhatNoLogoNeeds)
{
    using IconImage::Limit;
    // refused is the limit exceeded() must report, or none. decodes, when set, is what decode()
    // must give; crafted GIFs leave it unset.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<Limit> refused;
        std::optional<bool> decodes; // nothing: whatever Qt makes of the crafted data
    } rows[] = {
        {"PNG logo", png(roundLogo(64)), std::nullopt, true},
        {"JPEG logo", encoded(solid(120, 120), "jpeg"), std::nullopt, true},
        {"progressive JPEG logo", progressiveJpeg(roundLogo(180)), std::nullopt, true},
        {"ICO of three sizes", ico({16, 32, 48}), std::nullopt, true},
        {"JPEG of 40 scans", scanBomb(IconImage::maxScans), std::nullopt, false},
        {"JPEG of 41 scans", scanBomb(IconImage::maxScans + 1), Limit::scans, false},
        {"scan bomb of 60,882 scans", scanBomb(60'882), Limit::scans, false},
        {"GIF of one frame", gif(1), std::nullopt, std::nullopt},
        {"GIF of 8 frames", gif(IconImage::maxFrames), std::nullopt, std::nullopt},
        {"GIF of 9 frames", gif(IconImage::maxFrames + 1), Limit::frames, false},
        {"GIF of 5,000 frames", gif(5'000), Limit::frames, false},
        {"PNG wider than 2048", png(solid(2049, 64)), Limit::size, false},
        {"PNG taller than 2048", png(solid(64, 2049)), Limit::size, false},
        {"ICO of 65 entries", icoDirectory(IconImage::maxEntries + 1), Limit::entries, false},
        {"ICO of 60,000 entries", icoDirectory(60'000), Limit::entries, false},
    };
    // The row names spell out the limits: 40 scans, 8 frames, 64 ICO entries and 2048 pixels a
    // side. Scans and frames are tried at the limit and one above it; entries and size only above
    // it.
    for (const auto& row : rows) {
        // exceeded reads only the structure, so it is checked on every row, including bodies whose
        // decoding would fail anyway.
        EXPECT_EQ(IconImage::exceeded(row.bytes), row.refused) << row.name;
        if (row.decodes) {
            EXPECT_EQ(IconImage::decode(row.bytes).has_value(), *row.decodes) << row.name;
        }
    }
}

// ---- The store against the scripted server ----------------------------------------------------------

const QStringList kNames = {"shop.test", "www.shop.test", "other.test",   "www.other.test", "cdn.test",
                            "loop.test", "mapped.test",   "private.test", "v6.test"};

struct Options {
    // When set, kServer and kServer6 are let through the public-address check. When false, the
    // policy gets an empty list, so every test name, each resolving to a loopback address, is
    // refused.
    bool allowLoopback = true;
    // Sends every connection to a port that was free a moment ago, so the load acts as if offline.
    bool deadPort = false;
    // The store's time limits (6 s without data, 20 s a request, 60 s a domain) times this. Whole, they
    // only bound a hang; a case that shows a limit at work shrinks them.
    double timeScale = 1.0;
};

// Holds a temporary home, the server on kServer, kDecoy and kServer6, and a Defaults file under
// that home. The cache folder is also under the home, so each fixture starts with no icons.
class StoreFixture {
public:
    StoreFixture()
        : m_server(kNames, {kServer, kDecoy, kServer6}),
          m_defaults(m_home.filePath(".config/Varnolet/Varnolet.json"))
    {
        // Registers the preference defaults on this Defaults before any store reads it.
        Prefs::registerDefaults(m_defaults);
    }

    IconStore::Network network(Options options) const
    {
        // The name table the store resolves through. The address literal and localhost are in it
        // too, so only the address check can keep them out, never a failed lookup.
        QHash<QString, QList<QHostAddress>> hosts;
        for (const char* name : {"shop.test", "www.shop.test", "other.test", "www.other.test", "cdn.test",
                                 "127.0.0.1", "localhost"}) {
            hosts.insert(name, {kServer});
        }
        // loop.test goes to the decoy, mapped.test to the decoy in its IPv4-mapped form, and
        // private.test to a private address; the policy has to refuse all three.
        hosts.insert("loop.test", {kDecoy});
        hosts.insert("mapped.test", {QHostAddress("::ffff:127.0.0.2")});
        hosts.insert("private.test", {QHostAddress("10.0.0.1")});
        hosts.insert("v6.test", {kServer6});
        quint16 port = m_server.port();
        if (options.deadPort) {
            // Listening and closing at once takes a port the system just handed out.
            QTcpServer probe;
            probe.listen(kServer);
            port = probe.serverPort(); // closed again at once: nothing answers there
        }
        // The server's CA is the only certificate given to the policy; allowLoopback picks the
        // list of exempted addresses, and timeScale scales the limits.
        return IconStoreTestPolicy::make(hosts, port, {m_server.caCertificate()},
                                         options.allowLoopback ? QList<QHostAddress>{kServer, kServer6}
                                                               : QList<QHostAddress>{},
                                         options.timeScale);
    }

    // Every store made from one fixture shares the Defaults and the cache folder, so a second
    // store acts as the next run of the program.
    std::unique_ptr<IconStore> store(Options options = {}, IconStore::Clock clock = {})
    {
        return std::make_unique<IconStore>(m_defaults, folder(), network(options), std::move(clock));
    }

    QString folder() const { return m_home.filePath(".cache/Varnolet/Icons"); }
    QString file(const QString& name) const { return folder() + '/' + name; }

    // Asks, waits for the load to end, asks again.
    static std::optional<IconStore::Icon> load(IconStore& store, const QString& domain)
    {
        // The connection comes before the first icon() call, so the end of a load cannot arrive
        // before it is watched. finished latches only for this domain, so the ends of other loads
        // are ignored.
        bool finished = false;
        QObject context;
        QObject::connect(&store, &IconStore::loadFinished, &context,
                         [&](const QString& d) { finished = finished || d == domain; });
        // A saved or already loaded icon is returned at once, with no wait.
        if (auto icon = store.icon(domain)) {
            return icon;
        }
        // Waits up to 20 s for the end, then asks again; this gives nullopt when the load found no
        // icon.
        EXPECT_TRUE(TestSupport::spinUntil([&] { return finished; }, std::chrono::seconds(20)))
            << "load of " << domain.toStdString();
        return store.icon(domain);
    }

    // Nothing of the user in any request, and the name the request was for as its Host.
    void expectAnonymousRequests() const
    {
        for (const IconServer::Request& request : m_server.requests()) {
            const auto where = (request.host + ' ' + request.path).toStdString();
            // Every recorded request, including ones that were refused or cut off, must carry the
            // fixed user agent and Accept-Language and no cookie, referer or authorization. Its
            // Host must be one of the test names.
            EXPECT_EQ(request.headers.value("user-agent"), IconFetch::userAgent) << where;
            EXPECT_EQ(request.headers.value("accept-language"), "en,*") << where;
            EXPECT_FALSE(request.headers.contains("cookie")) << where;
            EXPECT_FALSE(request.headers.contains("referer")) << where;
            EXPECT_FALSE(request.headers.contains("authorization")) << where;
            EXPECT_TRUE(kNames.contains(request.host)) << where;
        }
    }

    TempHome m_home;
    IconServer m_server;
    Defaults m_defaults;
};

// Which file the load leaves: none, the touch icon as <domain>.touch.png, or any other icon as
// <domain>.png.
enum class Saved { nothing, touch, plain };

// marker: whether <domain>.miss is left. requests: the exact "host path" lines in order, compared
// only when not empty. check: further assertions on the server after the shared ones.
struct StoreCase {
    const char* name;
    std::function<void(IconServer&)> script;
    Saved saved;
    bool fullBleed = false;
    bool marker = false;
    std::vector<QString> requests = {}; // exact, in order, when not empty
    Options options = {};
    std::function<void(const IconServer&)> check = {};
};

class IconStoreServer : public testing::TestWithParam<StoreCase> {};

TEST_P(IconStoreServer, LoadsTheRightIconAndNothingElse)
{
    const StoreCase& row = GetParam();
    StoreFixture fixture;
    // Routes are set before the store exists, so its very first request already sees them.
    row.script(fixture.m_server);
    auto store = fixture.store(row.options);
    // Every case loads shop.test; the other names come in only through redirects and links.
    const auto icon = StoreFixture::load(*store, "shop.test");

    EXPECT_EQ(icon.has_value(), row.saved != Saved::nothing);
    EXPECT_EQ(QFile::exists(fixture.file("shop.test.touch.png")), row.saved == Saved::touch);
    EXPECT_EQ(QFile::exists(fixture.file("shop.test.png")), row.saved == Saved::plain);
    EXPECT_EQ(QFile::exists(fixture.file("shop.test.miss")), row.marker);
    if (icon) {
        EXPECT_EQ(icon->fullBleed, row.fullBleed);
    }
    if (!row.requests.empty()) {
        EXPECT_EQ(fixture.m_server.requested(), row.requests);
    }
    // The decoy listens with the same routes, so any request that slipped past the address check
    // would be recorded under kDecoy.
    EXPECT_TRUE(fixture.m_server.requested(kDecoy).empty()) << "a request reached a refused address";
    fixture.expectAnonymousRequests();
    if (row.check) {
        row.check(fixture.m_server);
    }
}

// Every load starts in this order: the root touch icon, the same under www, then the home page,
// with favicon.ico last when nothing before it gave an icon.
const QString kTouch = "shop.test /apple-touch-icon.png";
const QString kWwwTouch = "www.shop.test /apple-touch-icon.png";
const QString kHome = "shop.test /";
const QString kFavicon = "shop.test /favicon.ico";

INSTANTIATE_TEST_SUITE_P(
    IconStore, IconStoreServer,
    testing::Values(
        StoreCase{
            "CandidatesInOrder",
            [](IconServer& s) {
                // Only the page is routed, so every candidate fails. The order shows the declared
                // touch link first, then 192 before 16, all between the home page and favicon.ico,
                // and a miss marker is left.
                s.route(
                    "shop.test", "/",
                    html(R"(<link rel="icon" sizes="16x16" href="/16.png"><link rel="icon" sizes="192x192" )"
                         R"(href="/192.png"><link rel="apple-touch-icon" href="/touch.png">)"));
            },
            Saved::nothing,
            false,
            true,
            {kTouch, kWwwTouch, kHome, "shop.test /touch.png", "shop.test /192.png", "shop.test /16.png",
             kFavicon}},
        StoreCase{"HtmlServedWith200IsNoIcon",
                  [](IconServer& s) {
                      // An HTML body served with 200 at an image address is no icon, so the load
                      // goes on to the home page and its declared logo.
                      s.route("shop.test", "/apple-touch-icon.png", html("<html>Not here</html>"));
                      s.route("shop.test", "/", html(R"(<link rel="icon" href="/logo.png">)"));
                      s.route("shop.test", "/logo.png", image(png(roundLogo(64))));
                  },
                  Saved::plain,
                  false,
                  false,
                  {kTouch, kWwwTouch, kHome, "shop.test /logo.png"}},
        StoreCase{"TouchIconOnlyUnderWww",
                  [](IconServer& s) {
                      // The www touch icon, an opaque 180 square, is saved as the touch file and
                      // is full-bleed; the home page is never fetched.
                      s.route("www.shop.test", "/apple-touch-icon.png", image(png(solid(180, 180))));
                  },
                  Saved::touch,
                  true,
                  false,
                  {kTouch, kWwwTouch}},
        StoreCase{"RedirectedHomePageResolvesAgainstTheFinalAddress",
                  [](IconServer& s) {
                      s.route("shop.test", "/", redirect("https://www.shop.test/home/", 301));
                      s.route("www.shop.test", "/home/", html(R"(<link rel="icon" href="icons/a.png">)"));
                      s.route("www.shop.test", "/home/icons/a.png", image(png(roundLogo(48))));
                  },
                  Saved::plain,
                  false,
                  false,
                  {kTouch, kWwwTouch, kHome, "www.shop.test /home/", "www.shop.test /home/icons/a.png"}},
        StoreCase{"RedirectToHttpIsNotFollowed",
                  [](IconServer& s) {
                      // The redirect to plain http is not followed, so /plain.png is never
                      // requested. The load falls through to favicon.ico, which has no route, and
                      // ends in a miss marker.
                      s.route("shop.test", "/apple-touch-icon.png", redirect("http://shop.test/plain.png"));
                      s.route("shop.test", "/plain.png", image(png(solid(64, 64))));
                  },
                  Saved::nothing,
                  false,
                  true,
                  {kTouch, kWwwTouch, kHome, kFavicon}},
        StoreCase{
            "LoopbackRefusedWithoutTheTestAllowance",
            [](IconServer& s) { s.route("shop.test", "/favicon.ico", image(ico({32}), "image/x-icon")); },
            Saved::nothing,
            false,
            false,
            {},
            Options{false},
            [](const IconServer& s) {
                // With no allowance every test name resolves to a refused address, so not one
                // request is made, and an offline-like end leaves no marker.
                EXPECT_TRUE(s.requests().empty());
            }},
        StoreCase{"CookiesAreNeverSentBack",
                  [](IconServer& s) {
                      // A 404 and then a page both set cookies. The requests after them, on the
                      // same host, must not carry either, which expectAnonymousRequests checks.
                      IconServer::Answer missing = redirect("/nothing", 404);
                      missing.setCookie = "session=abc; Path=/";
                      s.route("shop.test", "/apple-touch-icon.png", missing);
                      IconServer::Answer page =
                          html(R"(<link rel="icon" href="/a.png"><link rel="icon" href="/b.png">)");
                      page.setCookie = "visitor=1; Path=/; Secure";
                      s.route("shop.test", "/", page);
                  },
                  Saved::nothing,
                  false,
                  true,
                  {kTouch, kWwwTouch, kHome, "shop.test /a.png", "shop.test /b.png", kFavicon}},
        StoreCase{"HugePageIsReadUpToItsLimit",
                  [](IconServer& s) {
                      // 50 MB of filler follows the page with no Content-Length, so the body ends
                      // only at the close. The link in its first bytes is still found and used.
                      IconServer::Answer page = html(R"(<link rel="icon" href="/logo.png">)");
                      page.hugeBytes = 50'000'000;
                      page.declareLength = false;
                      s.route("shop.test", "/", page);
                      s.route("shop.test", "/logo.png", image(png(roundLogo(40))));
                  },
                  Saved::plain,
                  false,
                  false,
                  {kTouch, kWwwTouch, kHome, "shop.test /logo.png"},
                  {},
                  [](const IconServer& s) {
                      // Socket buffers on loopback take some megabytes more than the client reads.
                      EXPECT_LT(s.requests().at(2).sent, 25'000'000);
                      // The server never finished: the client stopped reading and let the
                      // connection go.
                      EXPECT_FALSE(s.requests().at(2).done);
                  }},
        StoreCase{"HugeImagesAreRefused",
                  [](IconServer& s) {
                      // The first body announces its whole size and is refused from the header.
                      // The second streams the same size with no length and is cut once too much
                      // has arrived.
                      IconServer::Answer declared = image(png(solid(64, 64)));
                      declared.hugeBytes = 50'000'000; // Content-Length says so: refused at once
                      s.route("shop.test", "/apple-touch-icon.png", declared);
                      IconServer::Answer streamed = image(png(solid(64, 64)));
                      streamed.hugeBytes = 50'000'000;
                      streamed.declareLength = false;
                      s.route("www.shop.test", "/apple-touch-icon.png", streamed);
                  },
                  Saved::nothing,
                  false,
                  true,
                  {kTouch, kWwwTouch, kHome, kFavicon},
                  {},
                  [](const IconServer& s) {
                      // Even the refused-from-header answer did not go out whole.
                      EXPECT_FALSE(s.requests().at(0).done);
                      EXPECT_LT(s.requests().at(1).sent,
                                20'000'000); // what the sockets' buffers held when it let go
                      EXPECT_FALSE(s.requests().at(1).done);
                  }},
        StoreCase{"SlowDripIsCut",
                  [](IconServer& s) {
                      IconServer::Answer drip = image(png(solid(64, 64)));
                      // A byte every 40 ms never idles, but never ends within the request's limit.
                      drip.dripMs = 40;
                      s.route("shop.test", "/apple-touch-icon.png", drip);
                      // favicon.ico then gives the icon: an ICO of 16, 32 and 48 opaque squares,
                      // saved as the plain file and full-bleed.
                      s.route("shop.test", "/favicon.ico", image(ico({16, 32, 48}), "image/x-icon"));
                  },
                  Saved::plain,
                  true,
                  false,
                  {kTouch, kWwwTouch, kHome, kFavicon},
                  // 0.6 s without data, 2 s a request, 6 s the domain.
                  Options{true, false, 0.1},
                  [](const IconServer& s) {
                      // The drip was cut before its last byte.
                      EXPECT_FALSE(s.requests().at(0).done);
                  }},
        StoreCase{
            "SixteenPixelIcoRejected",
            [](IconServer& s) { s.route("shop.test", "/favicon.ico", image(ico({16}), "image/x-icon")); },
            Saved::nothing,
            false,
            true,
            {kTouch, kWwwTouch, kHome, kFavicon}},
        StoreCase{"SvgRefused",
                  [](IconServer& s) {
                      // The SVG is refused both through its declared link and when served as
                      // favicon.ico under an icon type.
                      s.route("shop.test", "/", html(R"(<link rel="icon" sizes="any" href="/logo.svg">)"));
                      s.route("shop.test", "/logo.svg", image(kSvg, "image/svg+xml"));
                      s.route("shop.test", "/favicon.ico", image(kSvg, "image/x-icon"));
                  },
                  Saved::nothing,
                  false,
                  true,
                  {kTouch, kWwwTouch, kHome, "shop.test /logo.svg", kFavicon}},
        StoreCase{"ScanBombEndsTheLoadWithAMissMarker",
                  [](IconServer& s) {
                      // The scan bomb is the first candidate. Refusing it ends the whole load with
                      // a miss marker, so the www touch icon and favicon.ico, which would have
                      // succeeded, are never requested.
                      s.route("shop.test", "/apple-touch-icon.png", image(scanBomb(60'882), "image/jpeg"));
                      s.route("www.shop.test", "/apple-touch-icon.png", image(png(solid(120, 120))));
                      s.route("shop.test", "/favicon.ico", image(ico({32}), "image/x-icon"));
                  },
                  Saved::nothing,
                  false,
                  true,
                  {kTouch}},
        StoreCase{"OversizedImageRefusedFromItsHeader",
                  [](IconServer& s) { s.route("shop.test", "/favicon.ico", image(png(solid(2049, 64)))); },
                  Saved::nothing,
                  false,
                  true,
                  {kTouch, kWwwTouch, kHome, kFavicon}},
        StoreCase{"LogoRedirectedToACdnLoadsAfterVetting",
                  [](IconServer& s) {
                      // The declared touch link redirects to another host; cdn.test passes the
                      // address check, and its opaque picture is saved as the touch icon.
                      s.route("shop.test", "/", html(R"(<link rel="apple-touch-icon" href="/logo.png">)"));
                      s.route("shop.test", "/logo.png", redirect("https://cdn.test/shop/logo.png"));
                      s.route("cdn.test", "/shop/logo.png", image(png(solid(120, 120))));
                  },
                  Saved::touch,
                  true,
                  false,
                  {kTouch, kWwwTouch, kHome, "shop.test /logo.png", "cdn.test /shop/logo.png"}},
        StoreCase{"RedirectsToPrivateAndLoopbackAddressesRefused",
                  [](IconServer& s) {
                      // Each redirect and link leads to a private address, to the decoy (by name,
                      // by literal or in mapped form) or to localhost. None is requested, though
                      // loop.test and mapped.test have routes, and favicon.ico gives the icon.
                      s.route("shop.test", "/apple-touch-icon.png", redirect("https://private.test/a.png"));
                      s.route("www.shop.test", "/apple-touch-icon.png", redirect("https://loop.test/b.png"));
                      s.route("shop.test", "/",
                              html(R"(<link rel="icon" href="https://127.0.0.2/c.png">)"
                                   R"(<link rel="icon" href="https://mapped.test/d.png">)"
                                   R"(<link rel="icon" href="https://localhost/e.png">)"));
                      s.route("loop.test", "/b.png", image(png(solid(64, 64))));
                      s.route("mapped.test", "/d.png", image(png(solid(64, 64))));
                      s.route("shop.test", "/favicon.ico", image(ico({32}), "image/x-icon"));
                  },
                  Saved::plain,
                  true,
                  false,
                  {kTouch, kWwwTouch, kHome, kFavicon}},
        StoreCase{"IPv6AddressesAreReachedToo",
                  [](IconServer& s) {
                      // v6.test resolves only to ::1, which the allowance lets through; the check
                      // below shows the request arrived on that address.
                      s.route("shop.test", "/", html(R"(<link rel="icon" href="https://v6.test/logo.png">)"));
                      s.route("v6.test", "/logo.png", image(png(roundLogo(64))));
                  },
                  Saved::plain,
                  false,
                  false,
                  {kTouch, kWwwTouch, kHome, "v6.test /logo.png"},
                  {},
                  [](const IconServer& s) {
                      EXPECT_EQ(s.requested(kServer6), std::vector<QString>{"v6.test /logo.png"});
                  }},
        StoreCase{"ManyDeclaredIconsAreCappedAtTen",
                  [](IconServer& s) {
                      // Fifteen declared icons, none routed, of which only the first ten are
                      // tried: 3 fixed requests + 10 links + favicon.ico = 14, and index 12 is the
                      // tenth link, /i9.png.
                      QByteArray page;
                      for (int i = 0; i < 15; ++i) {
                          page += "<link rel=\"icon\" href=\"/i" + QByteArray::number(i) + ".png\">";
                      }
                      s.route("shop.test", "/", html(page));
                  },
                  Saved::nothing,
                  false,
                  true,
                  {},
                  {},
                  [](const IconServer& s) {
                      EXPECT_EQ(s.requests().size(), 3u + 10u + 1u);
                      EXPECT_EQ(s.requested().at(12), "shop.test /i9.png");
                  }},
        StoreCase{"OfflineLeavesNoMarker",
                  [](IconServer&) {},
                  Saved::nothing,
                  false,
                  false,
                  {},
                  Options{true, true}}),
    TestSupport::CaseName());

// The refused domains: no request, not even a folder.
TEST(IconStore, UnloadableDomainsMakeNoRequestAndNoFile)
{
    StoreFixture fixture;
    fixture.m_server.route("shop.test", "/favicon.ico", image(ico({32}), "image/x-icon"));
    auto store = fixture.store();
    QStringList ended;
    QObject::connect(store.get(), &IconStore::loadFinished, [&](const QString& domain) { ended << domain; });
    // These are refused by the domain rules, so icon() answers nothing at once and starts no load.
    for (const char* domain : {"127.0.0.1", "localhost", "www.shop.test", "../x", "a/b.c"}) {
        EXPECT_EQ(store->icon(QString::fromUtf8(domain)).has_value(), false) << domain;
    }
    // A load makes the cache folder first of all, before it waits for anything: none began.
    EXPECT_FALSE(QFileInfo::exists(fixture.m_home.filePath(".cache/Varnolet")));
    // A domain that loads, asked after them, ends with only its own requests and its own end.
    EXPECT_TRUE(StoreFixture::load(*store, "shop.test"));
    EXPECT_EQ(fixture.m_server.requested(), (std::vector<QString>{kTouch, kWwwTouch, kHome, kFavicon}));
    // Only one loadFinished arrives, because the refused domains never began a load to end.
    EXPECT_EQ(ended, QStringList{"shop.test"});
}

struct MarkerCase {
    const char* name;
    // How long before the clock's now the marker was last modified; a negative value puts it in
    // the future.
    qint64 ageSeconds;
    bool fetches;
};

class IconStoreMarker : public testing::TestWithParam<MarkerCase> {};

TEST_P(IconStoreMarker, AgeDecidesWhetherToAskAgain)
{
    StoreFixture fixture;
    fixture.m_server.route("shop.test", "/favicon.ico", image(ico({32}), "image/x-icon"));
    ManualClock clock;
    ASSERT_TRUE(QDir().mkpath(fixture.folder()));
    // An empty marker file; only its modification time matters to the store.
    QFile marker(fixture.file("shop.test.miss"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // Reopened so that setFileTime has an open file to act on.
    ASSERT_TRUE(marker.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        marker.setFileTime(clock.now().addSecs(-GetParam().ageSeconds), QFileDevice::FileModificationTime));
    marker.close();

    // The store gets the same manual clock, so the age it sees is exactly ageSeconds.
    auto store = fixture.store({}, clock.function());
    const auto icon = StoreFixture::load(*store, "shop.test");
    EXPECT_EQ(icon.has_value(), GetParam().fetches);
    EXPECT_EQ(fixture.m_server.requests().empty(), !GetParam().fetches);
}

// A marker younger than missSeconds ends the load with no request. At exactly missSeconds, or
// dated in the future, the domain is asked again and finds the routed favicon.
INSTANTIATE_TEST_SUITE_P(IconStore, IconStoreMarker,
                         testing::Values(MarkerCase{"SixDaysOld", 6 * 86'400, false},
                                         MarkerCase{"JustUnderSevenDays", IconStore::missSeconds - 1, false},
                                         MarkerCase{"ExactlySevenDays", IconStore::missSeconds, true},
                                         MarkerCase{"InTheFuture", -86'400, true}),
                         TestSupport::CaseName());

TEST(IconStore, SettingOffAnswersNothingEvenWhenLoaded)
{
    StoreFixture fixture;
    fixture.m_server.route("shop.test", "/favicon.ico", image(ico({32}), "image/x-icon"));
    auto store = fixture.store();
    ASSERT_TRUE(StoreFixture::load(*store, "shop.test"));
    // With the preference off, icon() hides a loaded icon and starts no load for a new domain.
    fixture.m_defaults.set(Prefs::Key::serviceIcons, false);
    EXPECT_FALSE(store->icon(QStringLiteral("shop.test")));
    EXPECT_FALSE(store->icon(QStringLiteral("other.test")));
    fixture.m_defaults.set(Prefs::Key::serviceIcons, true);
    EXPECT_TRUE(store->icon(QStringLiteral("shop.test")));
    // A load begun by the call while off would have sent its first request to the same server before
    // a load asked for after it has ended.
    EXPECT_FALSE(StoreFixture::load(*store, "cdn.test"));
    for (const QString& line : fixture.m_server.requested()) {
        EXPECT_FALSE(line.contains("other.test")) << line.toStdString();
    }
    // Nor was the domain marked as asked for: asked again now, it loads.
    EXPECT_FALSE(StoreFixture::load(*store, "other.test"));
    const auto asked = fixture.m_server.requested();
    // other.test has no routes, so finding its first request is the proof that this later call
    // loaded it.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "other.test /apple-touch-icon.png"), asked.end());
}

// Counts the network replies let go of (their deletion delivered) on this thread.
class ReplyReleases : public QObject {
public:
    // Counts DeferredDelete events sent to network replies. The filter returns false, so the
    // deletion still happens.
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DeferredDelete && qobject_cast<QNetworkReply*>(watched)) {
            ++count;
        }
        return false;
    }
};

// The store decodes its pictures on threads of its own. While every one of them is busy (a queue of
// large pictures), a load waits for them, and work on Qt's global pool, where the vault decodes its
// list, still runs; once a thread is free the load ends with its picture.
TEST(IconStore, DecodingWaitsForItsOwnThreadsAndNeverForTheGlobalPool)
{
    StoreFixture fixture;
    fixture.m_server.route("shop.test", "/apple-touch-icon.png", image(png(solid(120, 120))));
    auto store = fixture.store();
    // The store's own decoding pool; filling every one of its threads with blocking jobs stalls
    // all decoding.
    QThreadPool* decoding = IconImage::decodingPool();
    const int threads = decoding->maxThreadCount();
    QSemaphore busy;
    QSemaphore release;
    // However the test ends, the blocked threads are freed and done before their semaphores go.
    bool released = false;
    // exchange makes the release happen once, whether unblock is called here or by the guard.
    const auto unblock = [&] {
        if (!std::exchange(released, true)) {
            release.release(threads);
        }
    };
    // Declared after the semaphores, so it is destroyed before them; waitForDone makes sure no job
    // is still waiting on release when they go.
    const auto freeThreads = qScopeGuard([&] {
        unblock();
        decoding->waitForDone();
    });
    for (int i = 0; i < threads; ++i) {
        decoding->start([&] {
            busy.release();
            release.acquire();
        });
    }
    // Every blocking job has started, so every decoding thread is taken; 5 s bounds the wait.
    ASSERT_TRUE(busy.tryAcquire(threads, 5000));

    // One thread on the global pool for now, so that a job queued there ends after every job queued
    // before it. Waiting for it to be done also ends its idle threads, which would otherwise take
    // queued jobs beside the one thread.
    QThreadPool* global = QThreadPool::globalInstance();
    const int globalThreads = global->maxThreadCount();
    // With one global thread, a job queued there runs only after every job queued before it.
    global->setMaxThreadCount(1);
    ASSERT_TRUE(global->waitForDone(10'000));
    const auto restoreGlobal = qScopeGuard([&] { global->setMaxThreadCount(globalThreads); });
    ReplyReleases releases;
    // An application-wide filter sees the deferred deletions of the store's replies on this
    // thread.
    qApp->installEventFilter(&releases);
    const auto removeFilter = qScopeGuard([&] { qApp->removeEventFilter(&releases); });

    bool finished = false;
    QObject context;
    QObject::connect(store.get(), &IconStore::loadFinished, &context, [&](const QString&) { finished = true; });
    // The first call only starts the load.
    EXPECT_FALSE(store->icon("shop.test").has_value());
    // The store lets go of the reply in the step that hands its body on to be decoded.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return releases.count > 0; }, std::chrono::seconds(20)))
        << "no answer to the first request";
    // Two steps run on a pool from here, the decoding and the encoding of the copy kept on disk. Had
    // either run on the global pool or on this thread, it would have ended, and handed on its result,
    // by the time a job queued behind it on the global pool has run and this thread has delivered
    // what was posted before.
    for (int step = 0; step < 2; ++step) {
        std::atomic<bool> ran = false;
        // With one global thread, this job runs only after any decoding or encoding that had been
        // queued on the global pool.
        global->start([&] { ran = true; });
        EXPECT_TRUE(TestSupport::spinUntil([&] { return ran.load(); })) << "the global pool did not run";
        // Then everything already posted to this thread is delivered, so a result handed back from
        // the global pool would have arrived by now.
        ASSERT_TRUE(TestSupport::postedEventsDelivered());
    }
    EXPECT_FALSE(finished) << "the picture was decoded while every decoding thread was busy";

    // Frees the decoding threads; the queued decode can now run and end the load.
    unblock();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return finished; }, std::chrono::seconds(20)));
    EXPECT_TRUE(store->icon("shop.test").has_value());
    // Only the root touch icon was asked for; its opaque picture ended the load.
    EXPECT_EQ(fixture.m_server.requested(), std::vector<QString>{kTouch});
}

TEST(IconStore, TwoCallsMakeOneLoad)
{
    StoreFixture fixture;
    auto store = fixture.store();
    int finished = 0;
    // Counts the end of any domain's load, not only shop.test's.
    QObject::connect(store.get(), &IconStore::loadFinished, [&] { ++finished; });
    EXPECT_FALSE(store->icon(QStringLiteral("shop.test")));
    // A second call while the first load runs starts nothing new.
    EXPECT_FALSE(store->icon(QStringLiteral("shop.test")));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return finished > 0; }));
    // The load ended without an icon and left a marker, so asking again starts nothing.
    EXPECT_FALSE(store->icon(QStringLiteral("shop.test"))); // ended without an icon: not asked again
    // A second load of either call would have ended by the time one asked for after them has.
    EXPECT_FALSE(StoreFixture::load(*store, "other.test"));
    // One end for shop.test and one for other.test; a second shop.test load would have made three.
    EXPECT_EQ(finished, 2);
    std::vector<QString> ofShop;
    for (const QString& line : fixture.m_server.requested()) {
        if (!line.contains("other.test")) {
            ofShop.push_back(line);
        }
    }
    EXPECT_EQ(ofShop, (std::vector<QString>{kTouch, kWwwTouch, kHome, kFavicon}));
}

TEST(IconStore, SavedPrivatelyAndReadBackWithoutTheNetwork)
{
    StoreFixture fixture;
    fixture.m_server.route("shop.test", "/apple-touch-icon.png", image(png(solid(180, 180))));
    {
        auto store = fixture.store();
        ASSERT_TRUE(StoreFixture::load(*store, "shop.test"));
        // Replacing the pointer destroys the first store; the new one works on the same folder.
        store = fixture.store();
        // other.test has no routes, so it ends with a miss marker whose mode is checked below.
        ASSERT_TRUE(StoreFixture::load(*store, "other.test") == std::nullopt);
    }
    // The permission bits from stat, or -1 when the path cannot be examined.
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::stat(path.toUtf8().constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode(fixture.m_home.filePath(".cache/Varnolet")), 0700);
    EXPECT_EQ(mode(fixture.folder()), 0700);
    EXPECT_EQ(mode(fixture.file("shop.test.touch.png")), 0600);
    EXPECT_EQ(mode(fixture.file("other.test.miss")), 0600);

    // The next run reads the file and asks nobody.
    fixture.m_server.clear();
    // A fresh store with an empty request log acts as the next run of the program.
    auto store = fixture.store();
    const auto icon = StoreFixture::load(*store, "shop.test");
    ASSERT_TRUE(icon);
    // The full-bleed flag and the 180 size survive the round trip through the file.
    EXPECT_TRUE(icon->fullBleed);
    EXPECT_EQ(icon->image.size(), QSize(180, 180));
    EXPECT_TRUE(fixture.m_server.requests().empty());
}

// On a full disk an icon is shown but not kept: no cut (or empty) picture is left in the cache to
// stand for the icon, and once the disk has room the next load keeps it whole.
TEST(IconStore, FullDiskKeepsNoCutPicture)
{
    StoreFixture fixture;
    // A small disk of 256 KiB for the cache folder; when SmallDisk reports an error the test is
    // skipped rather than failed.
    TestSupport::SmallDisk disk(fixture.folder(), 256 * 1024);
    if (!disk.error().isEmpty()) {
        GTEST_SKIP() << disk.error().toStdString();
    }
    fixture.m_server.route("shop.test", "/apple-touch-icon.png", image(png(solid(180, 180))));
    // The disk is filled before the load, so writing the icon fails.
    ASSERT_TRUE(disk.fill(0));
    {
        auto store = fixture.store();
        // The icon is still given from memory although it could not be kept.
        ASSERT_TRUE(StoreFixture::load(*store, "shop.test"));
    }
    EXPECT_FALSE(QFile::exists(fixture.file("shop.test.touch.png")))
        << QFileInfo(fixture.file("shop.test.touch.png")).size() << " bytes kept";

    // With room again, a new store loads once more and this time keeps the file.
    ASSERT_TRUE(disk.makeRoom());
    {
        auto store = fixture.store();
        ASSERT_TRUE(StoreFixture::load(*store, "shop.test"));
    }
    QImage kept;
    // The kept file decodes whole, at the full 180 by 180.
    EXPECT_TRUE(kept.load(fixture.file("shop.test.touch.png"), "PNG"));
    EXPECT_EQ(kept.size(), QSize(180, 180));
}

} // namespace
