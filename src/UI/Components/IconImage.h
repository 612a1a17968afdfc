#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// The pictures the icon store takes from a website, decoded on a pool thread. The format comes from
// the bytes' own signature (PNG, ICO, JPEG, GIF, BMP, and WebP where Qt's plugin is installed), never
// from the server's word or the file name, and never SVG: a vector image can refer to other files.
namespace IconImage {

inline constexpr int maxSide = 2048; // per side, read from the header before any pixel is decoded
inline constexpr int minWidth = 32;  // a narrower picture is too small for a tile

// The Qt format name of the bytes' signature, or empty when it is not one of the formats above.
QByteArray sniff(const QByteArray& bytes);

// The largest picture in the bytes (an ICO holds several) when every one fits in maxSide and the
// widest is at least minWidth wide.
std::optional<QImage> decode(const QByteArray& bytes);

// The picture as PNG, empty when it cannot be encoded.
QByteArray png(const QImage& image);

} // namespace IconImage
