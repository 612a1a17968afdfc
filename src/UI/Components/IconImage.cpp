#include "IconImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QThreadPool>

namespace IconImage {

namespace {

bool startsWith(const QByteArray& bytes, const char* signature, qsizetype length, qsizetype at = 0)
{
    return bytes.size() >= at + length && bytes.mid(at, length) == QByteArray::fromRawData(signature, length);
}

// The bytes read by the sniffed format's own reader only: no guessing from the content, which could
// pick another.
struct Reader {
    Reader(const QByteArray& bytes, const QByteArray& format) : reader(&buffer, format)
    {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
    }

    QBuffer buffer;
    QImageReader reader;
};

bool fits(const QSize& size)
{
    return size.isValid() && size.width() <= maxSide && size.height() <= maxSide;
}

quint8 byteAt(const QByteArray& bytes, qsizetype at)
{
    return quint8(bytes[at]);
}

bool isRestart(quint8 marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// The scans (start-of-scan segments) of a JPEG, walked segment by segment, counted up to one past
// `cap`. A broken structure ends the count: the decoder refuses such a file by itself.
int jpegScans(const QByteArray& bytes, int cap)
{
    const qsizetype n = bytes.size();
    qsizetype i = 2; // after the start of image
    int scans = 0;
    while (i + 1 < n && scans <= cap) {
        if (byteAt(bytes, i) != 0xFF) {
            break;
        }
        const quint8 marker = byteAt(bytes, i + 1);
        if (marker == 0xFF) { // a fill byte before the marker
            ++i;
            continue;
        }
        i += 2;
        if (marker == 0xD9) { // end of image
            break;
        }
        if (isRestart(marker) || marker == 0xD8 || marker == 0x01) { // markers without a length
            continue;
        }
        if (i + 1 >= n) {
            break;
        }
        const qsizetype length = qsizetype(byteAt(bytes, i)) << 8 | byteAt(bytes, i + 1);
        if (length < 2) {
            break;
        }
        i += length;
        if (marker == 0xDA) {
            ++scans;
            // The scan's coded data runs to the next marker that is neither a stuffed zero nor a restart.
            while (i + 1 < n && !(byteAt(bytes, i) == 0xFF && byteAt(bytes, i + 1) != 0x00 &&
                                  !isRestart(byteAt(bytes, i + 1)))) {
                ++i;
            }
        }
    }
    return scans;
}

// The frames (image descriptors) of a GIF, walked block by block, counted up to one past `cap`.
int gifFrames(const QByteArray& bytes, int cap)
{
    const qsizetype n = bytes.size();
    if (n < 13) {
        return 0;
    }
    const auto colourTable = [](quint8 packed) -> qsizetype {
        return packed & 0x80 ? 3 * (qsizetype(1) << ((packed & 7) + 1)) : 0;
    };
    qsizetype i = 13 + colourTable(byteAt(bytes, 10));
    // Data sub-blocks: a length byte and that many bytes, until a length of zero.
    const auto skipSubBlocks = [&] {
        while (i < n) {
            const quint8 length = byteAt(bytes, i++);
            if (length == 0) {
                return true;
            }
            i += length;
        }
        return false;
    };
    int frames = 0;
    while (i < n && frames <= cap) {
        const quint8 block = byteAt(bytes, i++);
        if (block == 0x21) { // an extension: its label, then sub-blocks
            ++i;
            if (!skipSubBlocks()) {
                break;
            }
        } else if (block == 0x2C) { // an image descriptor, a colour table, the code size, sub-blocks
            ++frames;
            if (i + 9 > n) {
                break;
            }
            i += 9 + colourTable(byteAt(bytes, i + 8)) + 1;
            if (!skipSubBlocks()) {
                break;
            }
        } else { // the trailer, or something the decoder refuses by itself
            break;
        }
    }
    return frames;
}

} // namespace

std::optional<Limit> exceeded(const QByteArray& bytes)
{
    const QByteArray format = sniff(bytes);
    if (format == "jpeg" && jpegScans(bytes, maxScans) > maxScans) {
        return Limit::scans;
    }
    if (format == "gif" && gifFrames(bytes, maxFrames) > maxFrames) {
        return Limit::frames;
    }
    if (format == "ico" && bytes.size() >= 6 && (byteAt(bytes, 4) | byteAt(bytes, 5) << 8) > maxEntries) {
        return Limit::entries;
    }
    if (!format.isEmpty()) {
        const QSize size = Reader(bytes, format).reader.size();
        if (size.isValid() && (size.width() > maxSide || size.height() > maxSide)) {
            return Limit::size;
        }
    }
    return std::nullopt;
}

QThreadPool* decodingPool()
{
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool; // lives as long as the process: decodes may run until its end
        threads->setMaxThreadCount(2);
        return threads;
    }();
    return pool;
}

QByteArray sniff(const QByteArray& bytes)
{
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8)) {
        return "png";
    }
    if (startsWith(bytes, "\x00\x00\x01\x00", 4)) {
        return "ico";
    }
    if (startsWith(bytes, "\xff\xd8\xff", 3)) {
        return "jpeg";
    }
    if (startsWith(bytes, "GIF87a", 6) || startsWith(bytes, "GIF89a", 6)) {
        return "gif";
    }
    if (startsWith(bytes, "BM", 2)) {
        return "bmp";
    }
    if (startsWith(bytes, "RIFF", 4) && startsWith(bytes, "WEBP", 4, 8) &&
        QImageReader::supportedImageFormats().contains("webp")) {
        return "webp";
    }
    return {};
}

std::optional<QImage> decode(const QByteArray& bytes)
{
    const QByteArray format = sniff(bytes);
    if (format.isEmpty() || exceeded(bytes)) {
        return std::nullopt;
    }
    Reader read(bytes, format);
    QImageReader& reader = read.reader;

    // An ICO is a directory of pictures; the others give their first one.
    const int count = format == "ico" ? std::max(reader.imageCount(), 1) : 1;
    for (int i = 0; i < count; ++i) {
        if ((i > 0 && !reader.jumpToImage(i)) || !fits(reader.size())) {
            return std::nullopt;
        }
    }
    QImage largest;
    for (int i = 0; i < count; ++i) {
        if (count > 1 && !reader.jumpToImage(i)) {
            return std::nullopt;
        }
        QImage image = reader.read();
        if (image.isNull() || !fits(image.size())) {
            return std::nullopt;
        }
        if (largest.isNull() ||
            image.width() * qint64(image.height()) > largest.width() * qint64(largest.height())) {
            largest = std::move(image);
        }
    }
    if (largest.width() < minWidth) {
        return std::nullopt;
    }
    return largest;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image)) {
        return {};
    }
    return bytes;
}

} // namespace IconImage
