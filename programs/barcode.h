// Self-describing test media: pictures that carry their own frame number, and audio samples
// that carry their own sample index. Used by the demo generator to make media and by tests
// and benchmarks to check what a decoder or the engine delivered. Header-only, standard
// library only.
//
// Picture layout (any size from 40x8 up; 80 pixels or more of width recommended for
// lossy codecs, the demo pair uses 192x112):
//   - top half: kBarCells vertical bars of equal width (W / kBarCells pixels, the bar row
//     centred horizontally, black margins), each fully white (255) or fully black (0):
//       cell 0      white reference
//       cell 1      black reference
//       cells 2-17  the 16 bits of the number, most significant first, white = 1
//       cell 18     parity of the bits 15, 13, ... 1 (white when odd)
//       cell 19     parity of the bits 14, 12, ... 0 (white when odd)
//   - bottom half: the number in decimal, white digits of a 5x7 font scaled up, on black.
// Reading samples the inner half of every bar over the middle three quarters of the top
// half, thresholds halfway between the two references and refuses a picture in which any
// cell lies close to the threshold or the parity does not match, so a wrong number is
// practically never returned: the answer is the number or -1.
//
// Sample-index signal (the `wav` subcommand of framewright-demo): sample i (0-based sample
// frame) of channel c holds
//   16-bit:  IndexSample16(i, c) = s * (((i + 10007 * c) mod 30000) + 1),
//            s = +1 for even c, -1 for odd c; channel 0 therefore reads 1, 2, ... 30000, 1, ...
//   24-bit:  IndexSample16(i, c) * 256     32-bit: IndexSample16(i, c) * 65536
//   float:   IndexSample16(i, c) / 32768   (exact in a float)
//   8-bit:   128 + s * (((i + 37 * c) mod 120) + 1)  (unsigned, as WAV stores 8-bit)
// so wider formats reduce exactly to the 16-bit signal, and IndexFromSample16 recovers
// i mod 30000 from a channel-0 sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fwdemo {

inline constexpr int kBarCells = 20;
inline constexpr int kMinBarcodeWidth = 2 * kBarCells;
inline constexpr int kMinBarcodeHeight = 8;

namespace detail {

// 5x7 digits, one byte per row, bit 4 = leftmost column.
inline constexpr uint8_t kDigitFont[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
};

inline bool CellIsWhite(uint32_t number, int cell)
{
    if (cell == 0) return true;
    if (cell == 1) return false;
    if (cell < 18) return (number >> (17 - cell)) & 1u;
    // cell 18 covers the odd bit positions (15, 13, ...), cell 19 the even ones.
    const int firstBit = cell == 18 ? 1 : 0;
    unsigned parity = 0;
    for (int b = firstBit; b < 16; b += 2) parity ^= (number >> b) & 1u;
    return parity != 0;
}

inline void SetPixel(uint8_t* top, ptrdiff_t pitch, int bytesPerPixel, int x, int y, uint8_t v)
{
    uint8_t* p = top + pitch * y + ptrdiff_t(x) * bytesPerPixel;
    for (int c = 0; c < bytesPerPixel; ++c) p[c] = v;
}

inline int PixelValue(const uint8_t* top, ptrdiff_t pitch, int bytesPerPixel, int x, int y)
{
    const uint8_t* p = top + pitch * y + ptrdiff_t(x) * bytesPerPixel;
    if (bytesPerPixel == 1) return p[0];
    // Gray pictures have equal channels; the mean of the first three copes with colour
    // bleeding of chroma-subsampled codecs either way. A fourth (alpha) byte is ignored.
    return (int(p[0]) + int(p[1]) + int(p[2])) / 3;
}

}  // namespace detail

// Draws `number` (0..65535) into a picture of `width` x `height` pixels. `top` points at the
// first byte of the top row, `pitch` is the signed distance in bytes from one row to the row
// below it, `bytesPerPixel` is 1 (gray) or 3/4 (packed RGB/BGR(A); every colour byte gets
// the same value, a fourth byte too). Returns false, drawing nothing, when the picture is
// smaller than kMinBarcodeWidth x kMinBarcodeHeight, the number is out of range or the
// pixel size is not 1, 3 or 4.
inline bool DrawFrameNumber(uint8_t* top, int width, int height, ptrdiff_t pitch, int bytesPerPixel,
                            uint32_t number)
{
    if (width < kMinBarcodeWidth || height < kMinBarcodeHeight || number > 0xFFFFu) return false;
    if (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4) return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) detail::SetPixel(top, pitch, bytesPerPixel, x, y, 0);

    const int barHeight = height / 2;
    const int cellWidth = width / kBarCells;
    const int x0 = (width - cellWidth * kBarCells) / 2;
    for (int cell = 0; cell < kBarCells; ++cell) {
        if (!detail::CellIsWhite(number, cell)) continue;
        for (int y = 0; y < barHeight; ++y)
            for (int x = 0; x < cellWidth; ++x)
                detail::SetPixel(top, pitch, bytesPerPixel, x0 + cell * cellWidth + x, y, 255);
    }

    const std::string text = std::to_string(number);
    const int n = int(text.size());
    const int areaTop = barHeight;
    const int areaHeight = height - barHeight;
    // One column of spacing per digit and a free row below; a pixel of margin all round.
    int scale = (width - 2) / (6 * n);
    if ((areaHeight - 2) / 8 < scale) scale = (areaHeight - 2) / 8;
    if (scale < 1) return true;
    const int textWidth = (6 * n - 1) * scale;
    const int left = (width - textWidth) / 2;
    const int upper = areaTop + (areaHeight - 7 * scale) / 2;
    for (int d = 0; d < n; ++d) {
        const auto& glyph = detail::kDigitFont[text[size_t(d)] - '0'];
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!((glyph[row] >> (4 - col)) & 1u)) continue;
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx)
                        detail::SetPixel(top, pitch, bytesPerPixel, left + (d * 6 + col) * scale + sx,
                                         upper + row * scale + sy, 255);
            }
    }
    return true;
}

// Reads the number drawn by DrawFrameNumber from a decoded picture (same conventions for
// `top`, `pitch` and `bytesPerPixel`; a bottom-up picture is given by its top row and a
// negative pitch). Returns -1 when the picture does not carry a readable, consistent
// number.
inline int ReadFrameNumber(const uint8_t* top, int width, int height, ptrdiff_t pitch, int bytesPerPixel)
{
    if (!top || width < kMinBarcodeWidth || height < kMinBarcodeHeight) return -1;
    if (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4) return -1;
    const int barHeight = height / 2;
    const int cellWidth = width / kBarCells;
    const int x0 = (width - cellWidth * kBarCells) / 2;
    int y0 = barHeight / 8;
    int y1 = barHeight - barHeight / 8;
    if (y1 <= y0) { y0 = 0; y1 = barHeight; }
    const int inner = cellWidth / 4;  // columns either side of the centre that are sampled

    int level[kBarCells];
    for (int cell = 0; cell < kBarCells; ++cell) {
        const int centre = x0 + cell * cellWidth + cellWidth / 2;
        const int xa = cellWidth >= 4 ? centre - inner : centre;
        const int xb = cellWidth >= 4 ? centre + inner - (cellWidth % 2 == 0 ? 1 : 0) : centre;
        long sum = 0, count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = xa; x <= xb; ++x) {
                sum += detail::PixelValue(top, pitch, bytesPerPixel, x, y);
                ++count;
            }
        level[cell] = int(sum / count);
    }
    const int white = level[0];
    const int black = level[1];
    const int contrast = white - black;
    if (contrast < 64) return -1;
    const int threshold = (white + black) / 2;
    uint32_t number = 0;
    for (int cell = 2; cell < kBarCells; ++cell) {
        const int d = level[cell] - threshold;
        if (4 * (d < 0 ? -d : d) < contrast) return -1;  // too close to call
        const bool isWhite = d > 0;
        if (cell < 18) {
            number = (number << 1) | (isWhite ? 1u : 0u);
        } else if (isWhite != detail::CellIsWhite(number, cell)) {
            return -1;
        }
    }
    return int(number);
}

// ---- sample-index signal (see the top of this file) ----

inline int16_t IndexSample16(int64_t i, int channel)
{
    const int v = int((i + 10007 * int64_t(channel)) % 30000) + 1;
    return int16_t(channel % 2 ? -v : v);
}

inline int32_t IndexSample24(int64_t i, int channel) { return int32_t(IndexSample16(i, channel)) * 256; }

inline int32_t IndexSample32(int64_t i, int channel) { return int32_t(IndexSample16(i, channel)) * 65536; }

inline float IndexSampleFloat(int64_t i, int channel) { return float(IndexSample16(i, channel)) / 32768.0f; }

inline uint8_t IndexSample8(int64_t i, int channel)
{
    const int v = int((i + 37 * int64_t(channel)) % 120) + 1;
    return uint8_t(128 + (channel % 2 ? -v : v));
}

// The sample index modulo 30000 that a 16-bit channel-0 sample stands for; -1 for a value
// the signal never takes on channel 0.
inline int IndexFromSample16(int16_t channel0Value)
{
    return channel0Value >= 1 && channel0Value <= 30000 ? channel0Value - 1 : -1;
}

}  // namespace fwdemo
