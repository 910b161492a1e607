/*
 * Turns RGB32 video into RGB24, one frame at a time as frames are requested. ConvertToRGB24
 * returns the same clip when there is nothing to convert and otherwise wraps it in a filter or
 * throws.
 */
#include "avs/filters/video_convert.h"

#include <algorithm>
#include <cstring>

namespace avs {

namespace {

class Rgb32ToRgb24 : public FilterClip {
public:
    explicit Rgb32ToRgb24(PClip child) : FilterClip(std::move(child)) { vi_.pixel_type = CS_BGR24; }

    PVideoFrame GetFrame(int n) override
    {
        PVideoFrame src = child_->GetFrame(n);
        auto dst = std::make_shared<VideoFrame>(vi_.width * 3, vi_.height);
        // Both layouts are bottom-up, so rows map one to one.
        const int width = std::min(vi_.width, src->GetRowSize() / 4);
        // The smaller extent, here and for the width, keeps the copy inside both frames if the
        // child's frame differs from vi_.
        const int rows = std::min(vi_.height, src->GetHeight());
        for (int y = 0; y < rows; ++y) {
            const uint8_t* s = src->GetReadPtr() + ptrdiff_t(y) * src->GetPitch();
            uint8_t* d = dst->GetWritePtr() + ptrdiff_t(y) * dst->GetPitch();
            // Pixel 2 moves from byte 8 to byte 6; the fourth source byte is skipped.
            for (int x = 0; x < width; ++x, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
        return dst;
    }
};

}  // namespace

PClip ConvertToRGB24(const PClip& clip)
{
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasVideo() || vi.pixel_type == CS_BGR24) return clip;
    if (vi.pixel_type == CS_BGR32) return std::make_shared<Rgb32ToRgb24>(clip);
    throw Error("ConvertToRGB24: unsupported source colour format");
}

}  // namespace avs
