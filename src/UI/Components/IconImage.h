#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

class QThreadPool;

// The pictures the icon store takes from a website, decoded on a pool thread. The format comes from
// the bytes' own signature (PNG, ICO, JPEG, GIF, BMP, and WebP where Qt's plugin is installed), never
// from the server's word or the file name, and never SVG: a vector image can refer to other files.
namespace IconImage {

inline constexpr int maxSide = 2048; // per side, read from the header before any pixel is decoded
inline constexpr int minWidth = 32;  // a narrower picture is too small for a tile

// What no logo needs and a hostile file uses to keep a decoder busy for many seconds: a progressive
// JPEG of thousands of scans, a GIF of many frames, an ICO directory of thousands of entries.
inline constexpr int maxScans = 40;
inline constexpr int maxFrames = 8;
inline constexpr int maxEntries = 64;

// Why a picture is refused before any pixel is decoded.
enum class Limit { size, scans, frames, entries };

// The limit the bytes pass, read from the format's own structure (segments, blocks, the directory,
// the declared size) without decoding; nothing when they may be decoded.
std::optional<Limit> exceeded(const QByteArray& bytes);

// The Qt format name of the bytes' signature, or empty when it is not one of the formats above.
QByteArray sniff(const QByteArray& bytes);

// The largest picture in the bytes (an ICO holds several) when no limit is exceeded, every one fits in
// maxSide and the widest is at least minWidth wide.
std::optional<QImage> decode(const QByteArray& bytes);

// The threads that decode the icon store's pictures: two of their own, so that a queue of large
// pictures never holds up the work others run on Qt's global pool (the vault's decoding among it).
QThreadPool* decodingPool();

// The picture as PNG, empty when it cannot be encoded.
QByteArray png(const QImage& image);

} // namespace IconImage
