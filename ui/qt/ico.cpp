// Qt reads .ico files through an image plugin, and finding and loading that
// plugin (a scan of the plugin folder, a dlopen) costs the program a
// noticeable share of its start-up, for four tray pictures. The program's own
// icons are 32-bit images with alpha, which take a few lines to read; other
// files go to Qt's reader as before.
#include "ui/qt/ico.h"

#include <cstdint>
#include <cstring>
#include <span>

namespace rt::qt {

namespace {

using Bytes = std::span<const unsigned char>;

std::uint32_t le16(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}
std::uint32_t le32(Bytes b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kDirHeader = 6, kDirEntry = 16, kInfoHeader = 40;
constexpr std::uint32_t kMaxSide = 512;

// One entry's image: a 32-bit bottom-up DIB (its AND mask is redundant with
// the alpha and ignored), or a PNG stream.
QImage read_entry(Bytes blob) {
    if (blob.size() >= sizeof kPngSignature && std::memcmp(blob.data(), kPngSignature, sizeof kPngSignature) == 0) {
        // PNG support is built into Qt's GUI library: no plugin involved.
        return QImage::fromData(blob.data(), static_cast<int>(blob.size()), "PNG");
    }
    if (blob.size() < kInfoHeader || le32(blob, 0) != kInfoHeader) return {};
    const auto width = static_cast<std::int32_t>(le32(blob, 4));
    const auto height2 = static_cast<std::int32_t>(le32(blob, 8));  // colour rows and mask rows
    if (le16(blob, 12) != 1 || le16(blob, 14) != 32 || le32(blob, 16) != 0) return {};
    if (width <= 0 || height2 <= 0 || height2 % 2 != 0) return {};
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height2 / 2);
    if (w > kMaxSide || h > kMaxSide) return {};
    const std::size_t stride = std::size_t{w} * 4;
    if (blob.size() - kInfoHeader < stride * h) return {};
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
    if (image.isNull()) return {};
    const Bytes pixels = blob.subspan(kInfoHeader, stride * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(h - 1 - y)));
        const Bytes row = pixels.subspan(y * stride, stride);
        for (std::uint32_t x = 0; x < w; ++x) {
            const Bytes p = row.subspan(x * 4, 4);  // blue, green, red, alpha
            line[x] = qRgba(p[2], p[1], p[0], p[3]);
        }
    }
    return image;
}

}  // namespace

QList<QImage> read_ico(const QByteArray& data) {
    const Bytes file(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<std::size_t>(data.size()));
    if (file.size() < kDirHeader || le16(file, 0) != 0 || le16(file, 2) != 1) return {};
    const std::size_t count = le16(file, 4);
    if (count == 0 || file.size() < kDirHeader + count * kDirEntry) return {};
    QList<QImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes entry = file.subspan(kDirHeader + i * kDirEntry, kDirEntry);
        const std::size_t size = le32(entry, 8), offset = le32(entry, 12);
        if (offset > file.size() || size > file.size() - offset) return {};
        QImage image = read_entry(file.subspan(offset, size));
        if (image.isNull()) return {};
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace rt::qt
