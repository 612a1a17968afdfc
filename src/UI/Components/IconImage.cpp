#include "IconImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace IconImage {

namespace {

bool startsWith(const QByteArray& bytes, const char* signature, qsizetype length, qsizetype at = 0)
{
    return bytes.size() >= at + length && bytes.mid(at, length) == QByteArray::fromRawData(signature, length);
}

bool fits(const QSize& size)
{
    return size.isValid() && size.width() <= maxSide && size.height() <= maxSide;
}

} // namespace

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
    if (format.isEmpty()) {
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Only the sniffed format's own reader: no guessing from the content, which could pick another.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);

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
