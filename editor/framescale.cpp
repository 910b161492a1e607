/*
 * Works out where a picture sits inside a box and produces the scaled image for that rectangle.
 * ScaleToFit takes its size from FitRect, then picks one of three paths: a four-sample average for
 * shrinking BGR888 pictures, a plain format conversion when the size already matches, and Qt's
 * smooth scaling for the rest.
 */
#include "editor/framescale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

QRect FitRect(QSize picture, QSize box)
{
    const int64_t pw = picture.width(), ph = picture.height(), bw = box.width(), bh = box.height();
    if (pw < 1 || ph < 1 || bw < 1 || bh < 1) return {};
    int64_t w, h;
    // Compares the aspect ratios by cross-multiplying, which avoids a division. For 1920 x 1080 in
    // 352 x 264, 1920 * 264 = 506880 exceeds 1080 * 352 = 380160, so the width is bound and the
    // height becomes 1080 * 352 / 1920 = 198.
    if (pw * bh <= ph * bw) {  // height-bound
        h = bh;
        w = int64_t(std::nearbyint(double(pw) * double(bh) / double(ph)));
    } else {
        w = bw;
        h = int64_t(std::nearbyint(double(ph) * double(bw) / double(pw)));
    }
    // A very flat picture can round to 0: 10000 x 1 in 100 x 100 gives a height of 0.01, which is
    // raised to 1 here.
    w = std::clamp<int64_t>(w, 1, bw);
    h = std::clamp<int64_t>(h, 1, bh);
    return QRect(int((bw - w) / 2), int((bh - h) / 2), int(w), int(h));
}

namespace {

// Source offsets of the two samples of each shown pixel along one side: at a quarter and
// three quarters of its footprint.
void SampleOffsets(int from, int to, std::vector<int>& first, std::vector<int>& second)
{
    first.resize(size_t(to));
    second.resize(size_t(to));
    for (int i = 0; i < to; ++i) {
        // Reducing 8 pixels to 4 gives the offsets 0 and 1 for the first shown pixel, 2 and 3 for
        // the second.
        const int64_t a = (int64_t(4 * i + 1) * from) / (4 * int64_t(to));
        const int64_t b = (int64_t(4 * i + 3) * from) / (4 * int64_t(to));
        first[size_t(i)] = int(std::min<int64_t>(a, from - 1));
        second[size_t(i)] = int(std::min<int64_t>(b, from - 1));
    }
}

// sum / 4 rounded to nearest, ties to even: 6 -> 2 (1.5), 10 -> 2 (2.5), 7 -> 2 (1.75).
inline uint32_t Mean4(uint32_t sum) { return (sum + 1 + ((sum >> 2) & 1)) >> 2; }

QImage Reduce(const QImage& src, int w, int h)
{
    std::vector<int> x0, x1, y0, y1;
    SampleOffsets(src.width(), w, x0, x1);
    SampleOffsets(src.height(), h, y0, y1);
    // Column offsets become byte offsets, at three bytes per pixel.
    for (auto* xs : {&x0, &x1})
        for (int& x : *xs) x *= 3;
    QImage out(w, h, QImage::Format_RGB32);
    // Rows may be padded, so they are stepped by the image's own pitch and not by width * 3.
    const qsizetype pitch = src.bytesPerLine();
    const uint8_t* bits = src.constBits();
    for (int y = 0; y < h; ++y) {
        const uint8_t* ra = bits + y0[size_t(y)] * pitch;
        const uint8_t* rb = bits + y1[size_t(y)] * pitch;
        auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint8_t* p[4] = {ra + x0[size_t(x)], ra + x1[size_t(x)], rb + x0[size_t(x)], rb + x1[size_t(x)]};
            // Format_BGR888 keeps the bytes in the order B, G, R.
            const uint32_t b = Mean4(p[0][0] + p[1][0] + p[2][0] + p[3][0]);
            const uint32_t g = Mean4(p[0][1] + p[1][1] + p[2][1] + p[3][1]);
            const uint32_t r = Mean4(p[0][2] + p[1][2] + p[2][2] + p[3][2]);
            dst[x] = 0xff000000u | r << 16 | g << 8 | b;
        }
    }
    return out;
}

}  // namespace

QImage ScaleToFit(const QImage& picture, QSize box, QPoint* at)
{
    const QRect fit = FitRect(picture.size(), box);
    // Set before the early return, so the caller's point is written even when the result is a null
    // image.
    if (at) *at = fit.topLeft();
    if (picture.isNull() || fit.isEmpty()) return {};
    if (picture.format() == QImage::Format_BGR888 && fit.width() < picture.width() &&
        fit.height() < picture.height())
        return Reduce(picture, fit.width(), fit.height());
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    if (fit.size() == picture.size()) return rgb;
    // The fitted size already carries the aspect ratio, so Qt must not adjust it again.
    return rgb.scaled(fit.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
