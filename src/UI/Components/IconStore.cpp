#include "IconStore.h"

#include "IconDomain.h"
#include "IconFetch.h"
#include "IconImage.h"
#include "OnPool.h"

#include "System/RegularFile.h"
#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "Values/WholeFile.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;
// ICU's time units for one search over a page; a page that takes longer has no more icons to give.
constexpr int32_t kTagSearchLimit = 2000;
constexpr int32_t kAttributeSearchLimit = 200;

// Creates every missing folder of the path, each readable by the user alone.
bool makeFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += u'/' + part;
        if (!QFileInfo(current).isDir() && !QDir().mkdir(current, kFolderMode)) {
            return false;
        }
    }
    return true;
}

// A picture or marker written whole or not at all: a cut PNG would read as no icon for good.
bool writePrivately(const QString& path, const QByteArray& bytes)
{
    return !WholeFile::write(path, bytes, kFileMode);
}

QByteArray readOwnFile(const QString& path)
{
    // Only the store writes here, and only pictures that passed the image limit as PNG; but any
    // program of the user may put a FIFO in the cache, which must not hold a decoding thread.
    return RegularFile::open(path).read(4 * IconFetch::imageBytes).value_or(QByteArray());
}

std::unique_ptr<icu::RegexPattern> compile(const char* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, status));
    Q_ASSERT(U_SUCCESS(status));
    return compiled;
}

// Capture 1 of the first match in [from, to) of the text, or nothing (also on a time-out).
std::optional<QString> firstCapture(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                                    int32_t from, int32_t to)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    matcher->region(from, to, status);
    matcher->setTimeLimit(kAttributeSearchLimit, status);
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    const int32_t start = matcher->start(1, status);
    const int32_t end = matcher->end(1, status);
    if (U_FAILURE(status) || start < 0) {
        return std::nullopt;
    }
    return QString(reinterpret_cast<const QChar*>(text.getBuffer() + start), end - start);
}

} // namespace

IconStore& IconStore::shared()
{
    // Lives for the whole process: loads may still be running at exit.
    static IconStore* store = new IconStore(Defaults::standard(), standardFolder());
    return *store;
}

QString IconStore::standardFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/Varnolet/Icons";
}

IconStore::IconStore(Defaults& defaults, QString folder, QObject* parent)
    : IconStore(defaults, std::move(folder), Network(), Clock(), parent)
{
}

IconStore::IconStore(Defaults& defaults, QString folder, Network network, Clock clock, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_folder(std::move(folder)), m_network(std::move(network)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    // Switched off, every logo gives way to its monogram (switched on, the logos come back) at once:
    // the tiles ask the store again when it says its answers changed.
    connect(&m_defaults, &Defaults::changed, this, [this](const QString& key) {
        if (key == Prefs::Key::serviceIcons) {
            emit iconsChanged();
        }
    });
}

IconStore::~IconStore() = default;

std::optional<IconStore::Icon> IconStore::icon(const std::optional<QString>& domain)
{
    if (!domain || !m_defaults.boolValue(Prefs::Key::serviceIcons)) {
        return std::nullopt;
    }
    if (const auto known = m_icons.constFind(*domain); known != m_icons.constEnd()) {
        return *known;
    }
    if (m_requested.contains(*domain)) {
        return std::nullopt;
    }
    m_requested.insert(*domain);
    if (IconDomain::loadable(*domain)) {
        keep(load(*domain));
    }
    return std::nullopt;
}

void IconStore::keep(QCoro::Task<void> task)
{
    std::erase_if(m_tasks, [](const QCoro::Task<void>& kept) { return kept.isReady(); });
    if (!task.isReady()) {
        m_tasks.push_back(std::move(task));
    }
}

void IconStore::publish(const QString& domain, QImage image)
{
    const bool fullBleed = isOpaqueSquare(image);
    m_icons.insert(domain, Icon{std::move(image), fullBleed});
    emit iconsChanged();
}

bool IconStore::freshMiss(const QString& path) const
{
    const QFileInfo marker(path);
    if (!marker.exists()) {
        return false;
    }
    const QDateTime modified = marker.lastModified();
    if (!modified.isValid()) {
        return false;
    }
    // A date ahead of the clock blocks nothing: it would keep the domain from loading for good.
    const qint64 age = modified.msecsTo(m_clock());
    return age >= 0 && age < missSeconds * 1000;
}

QCoro::Task<void> IconStore::load(QString domain)
{
    QPointer<IconStore> self(this);
    const QString name = *IconDomain::loadable(domain);
    const QString folder = m_folder;
    const QString touchPath = folder + '/' + name + ".touch.png";
    const QString plainPath = folder + '/' + name + ".png";
    const QString missPath = folder + '/' + name + ".miss";
    const bool haveFolder = makeFolder(folder);

    // A named array: g++ 12 ends a range-for's temporary list at the first suspension.
    const QString cached[] = {touchPath, plainPath};
    for (const QString& path : cached) {
        const QByteArray bytes = readOwnFile(path);
        if (bytes.isEmpty()) {
            continue;
        }
        // The future in a variable of its own: g++ 12 destroys a lambda inside a co_await twice.
        auto decoding = onPool(
            [bytes]() -> std::optional<QImage> {
                return IconImage::sniff(bytes) == "png" ? IconImage::decode(bytes) : std::nullopt;
            },
            IconImage::decodingPool());
        const auto image = co_await decoding;
        if (!self) {
            co_return;
        }
        if (image) {
            publish(domain, *image);
            emit loadFinished(domain);
            co_return;
        }
    }
    if (freshMiss(missPath)) {
        emit loadFinished(domain);
        co_return;
    }

    auto fetch = std::make_unique<IconFetch>(name, m_network);
    const IconFetch::Result result = co_await fetch->run();
    QByteArray png;
    if (result.image) {
        const QImage image = *result.image;
        auto encoding = onPool([image] { return IconImage::png(image); }, IconImage::decodingPool());
        png = co_await encoding;
    }
    if (!self) {
        co_return;
    }
    if (!png.isEmpty()) {
        if (haveFolder) {
            writePrivately(result.touch ? touchPath : plainPath, png);
        }
        publish(domain, *result.image);
    } else if (result.answered && haveFolder) {
        // Only a server's answer says the site has no icon; a failed connection says nothing, and a
        // marker then would hide the icon for a week after a moment offline.
        writePrivately(missPath, {});
    }
    emit loadFinished(domain);
}

std::vector<std::pair<QString, bool>> IconStore::declaredIcons(const QString& html)
{
    static const auto tagPattern = compile(R"(<link\b[^>]*>)");
    static const auto relPattern = compile(R"(\brel\s*=\s*["']([^"']+)["'])");
    static const auto hrefPattern = compile(R"(\bhref\s*=\s*["']([^"']+)["'])");
    static const auto sizesPattern = compile(R"(\bsizes\s*=\s*["']([^"']+)["'])");

    struct Entry {
        QString href;
        bool touch;
        int size;
    };
    std::vector<Entry> entries;
    const icu::UnicodeString text(false, reinterpret_cast<const UChar*>(html.utf16()), int32_t(html.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> tags(tagPattern->matcher(text, status));
    tags->setTimeLimit(kTagSearchLimit, status);
    while (U_SUCCESS(status) && tags->find(status) && U_SUCCESS(status)) {
        const int32_t from = tags->start(status);
        const int32_t to = tags->end(status);
        if (U_FAILURE(status)) {
            break;
        }
        const auto rel = firstCapture(*relPattern, text, from, to);
        if (!rel) {
            continue;
        }
        const QString lowered = rel->toLower();
        if (!lowered.contains(QLatin1String("icon"))) {
            continue;
        }
        const auto href = firstCapture(*hrefPattern, text, from, to);
        if (!href) {
            continue;
        }
        int size = 0;
        if (const auto sizes = firstCapture(*sizesPattern, text, from, to)) {
            const QStringList pieces = sizes->split(u'x', Qt::SkipEmptyParts);
            if (!pieces.isEmpty()) {
                bool ok = false;
                const int value = pieces.front().toInt(&ok, 10);
                size = ok ? value : 0;
            }
        }
        entries.push_back({*href, lowered.contains(QLatin1String("apple-touch")), size});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.touch != b.touch) {
            return a.touch;
        }
        return a.size > b.size;
    });
    std::vector<std::pair<QString, bool>> result;
    result.reserve(entries.size());
    for (Entry& entry : entries) {
        result.emplace_back(std::move(entry.href), entry.touch);
    }
    return result;
}

bool IconStore::isOpaqueSquare(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0 || std::abs(double(w) / double(h) - 1.0) >= 0.04) {
        return false;
    }
    const QPoint corners[] = {{1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}};
    return std::all_of(std::begin(corners), std::end(corners), [&](const QPoint& p) {
        return image.valid(p) && image.pixelColor(p).alphaF() > 0.95;
    });
}
