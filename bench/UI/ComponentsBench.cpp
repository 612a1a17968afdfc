// Ratios measured within one run, so the machine's speed cancels out:
//   LinkTags         time per byte of a 3,000,000-byte page over that of a 30,000-byte page (< 2)
//   HugeImageMemory  peak memory a 50 MB image answer adds over one just within the limit, in
//                    multiples of the image limit (< 2)
//   TileBadges       20 service tiles painted with the desktop's badge look-ups over the same tiles
//                    with the applications already known (< 1.5)

#include "UI/Components/IconFetch.h"
#include "UI/Components/IconStore.h"
#include "UI/Components/OriginBadge.h"
#include "UI/Components/ServiceIcon.h"

#include "IconServer.h"
#include "IconStoreTestPolicy.h"

#include "Async.h"
#include "TempHome.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

QString page(qsizetype bytes)
{
    // A page as sites write them: head links, scripts and body text, with icon links throughout.
    const QString block = QStringLiteral(
        "<link rel=\"stylesheet\" href=\"/s.css\"><script src=\"/app.js\"></script>"
        "<div class=\"item\"><a href=\"/p\">Product</a> <span>Some words of body text here.</span></div>\n"
        "<link rel=\"icon\" sizes=\"32x32\" href=\"/icon-32.png\">\n");
    QString text;
    text.reserve(bytes);
    while (text.size() + block.size() <= bytes) {
        text += block;
    }
    return text;
}

double secondsPerByte(const QString& text, int rounds)
{
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        benchmark::DoNotOptimize(IconStore::declaredIcons(text));
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / (double(text.size()) * rounds);
}

void LinkTags(benchmark::State& state)
{
    const QString small = page(30'000);
    const QString large = page(3'000'000);
    double ratio = 0;
    for (auto _ : state) {
        const double perByteSmall = secondsPerByte(small, 20);
        const double perByteLarge = secondsPerByte(large, 1);
        ratio = perByteLarge / perByteSmall;
    }
    state.counters["large_over_small_per_byte"] = ratio;
}
BENCHMARK(LinkTags)->Iterations(3)->Unit(benchmark::kMillisecond);

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void HugeImageMemory(benchmark::State& state)
{
    TempHome home;
    const QHostAddress local(QStringLiteral("127.0.0.1"));
    IconServer server(
        {"shop.test", "www.shop.test", "warm.test", "www.warm.test", "again.test", "www.again.test"},
        {local});
    IconServer::Answer huge;
    huge.type = "image/png";
    huge.body = "\x89PNG\r\n\x1a\n";
    huge.hugeBytes = 50'000'000;
    huge.declareLength = false; // no length to refuse by: the body limit must cut it
    server.route("shop.test", "/apple-touch-icon.png", huge);
    // The warm-up's answer stops just under the limit: the same path, taken once in full.
    IconServer::Answer full = huge;
    full.hugeBytes = IconFetch::imageBytes - 16;
    server.route("warm.test", "/apple-touch-icon.png", full);
    server.route("again.test", "/apple-touch-icon.png", full);
    QHash<QString, QList<QHostAddress>> hosts;
    for (const char* name :
         {"shop.test", "www.shop.test", "warm.test", "www.warm.test", "again.test", "www.again.test"}) {
        hosts.insert(name, {local});
    }
    Defaults defaults(home.filePath("prefs.json"));
    Prefs::registerDefaults(defaults);
    double ratio = 0;
    for (auto _ : state) {
        IconStore store(defaults, home.filePath("Icons"),
                        IconStoreTestPolicy::make(hosts, server.port(), {server.caCertificate()}, {local}),
                        {});
        int finished = 0;
        QObject::connect(&store, &IconStore::loadFinished, [&] { ++finished; });
        // A load of an answer within the limit first, so TLS, the network threads and a full body
        // buffer have had their memory before the baseline.
        // Twice: the second load meets the allocator's pools as every later load does.
        store.icon(QStringLiteral("warm.test"));
        TestSupport::spinUntil([&] { return finished == 1; }, std::chrono::seconds(60));
        store.icon(QStringLiteral("again.test"));
        TestSupport::spinUntil([&] { return finished == 2; }, std::chrono::seconds(60));
        const long before = peakKilobytes();
        store.icon(QStringLiteral("shop.test"));
        TestSupport::spinUntil([&] { return finished == 3; }, std::chrono::seconds(120));
        ratio = double(peakKilobytes() - before) * 1024.0 / double(IconFetch::imageBytes);
    }
    state.counters["peak_increase_over_image_limit"] = ratio;
}
BENCHMARK(HugeImageMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

QImage appIcon(QColor colour)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

void TileBadges(benchmark::State& state)
{
    // The desktop's own entries in a home of the run's own: GIO reads these folders once per process.
    static TempHome home;
    const QString apps = home.filePath(".local/share/applications/");
    QDir().mkpath(apps);
    appIcon(Qt::green).save(home.filePath("sms.png"));
    appIcon(Qt::blue).save(home.filePath("mail.png"));
    const auto entry = [](const QString& path, const QString& icon, const char* mime) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral(
                       "[Desktop Entry]\nType=Application\nName=App\nExec=true %u\nIcon=%1\nMimeType=%2\n")
                       .arg(icon, QString::fromLatin1(mime))
                       .toUtf8());
    };
    entry(apps + "bench-sms.desktop", home.filePath("sms.png"), "x-scheme-handler/sms;");
    entry(apps + "bench-mail.desktop", home.filePath("mail.png"), "x-scheme-handler/mailto;");
    {
        QFile list(home.filePath(".config/mimeapps.list"));
        list.open(QIODevice::WriteOnly);
        list.write("[Default Applications]\nx-scheme-handler/sms=bench-sms.desktop\n"
                   "x-scheme-handler/mailto=bench-mail.desktop\n");
    }

    Defaults defaults(home.filePath("prefs.json"));
    Prefs::registerDefaults(defaults);
    IconStore store(defaults, home.filePath("Icons"));
    defaults.set(Prefs::Key::serviceIcons, false); // monograms only: no load starts

    OriginBadge desktop; // GIO at every paint for sms and mailto, the vault entry missing each time
    const auto known = [&](const QString& scheme) -> std::optional<Desktop::Application> {
        return Desktop::Application{scheme + ".desktop",
                                    home.filePath(scheme == "sms" ? "sms.png" : "mail.png")};
    };
    OriginBadge fixed(OriginBadge::Lookups{known, [](const QString&) {
                                               return std::optional<Desktop::Application>();
                                           }});

    std::vector<CodeItem> items;
    const CodeItem::Origin origins[] = {CodeItem::Origin::messages, CodeItem::Origin::mail,
                                        CodeItem::Origin::vault};
    for (int i = 0; i < 20; ++i) {
        CodeItem item;
        item.origin = origins[i % 3];
        item.service = QStringLiteral("Service %1").arg(i);
        items.push_back(item);
    }
    QImage canvas(20 * 50, 60, QImage::Format_ARGB32_Premultiplied);
    const auto paintAll = [&](OriginBadge& badges, int rounds) {
        const auto start = Clock::now();
        for (int r = 0; r < rounds; ++r) {
            QPainter painter(&canvas);
            for (size_t i = 0; i < items.size(); ++i) {
                ServiceIcon(items[i], 36, store, badges)
                    .paint(painter, QPointF(i * 50.0 + 4, 8), QApplication::palette());
            }
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    paintAll(desktop, 2);
    paintAll(fixed, 2);
    double ratio = 0;
    for (auto _ : state) {
        const double without = paintAll(fixed, 50);
        const double with = paintAll(desktop, 50);
        ratio = with / without;
    }
    state.counters["with_lookups_over_without"] = ratio;
}
BENCHMARK(TileBadges)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
