// Decoded pictures to packed BGR stored bottom-up, the script engine's pictures
// (decode/video_source.h, Access::Sequential).
#pragma once

#include <cstdint>

#include "decode/libav_loader.h"

namespace fw::decode {

// Converts with bicubic scaling to the clip's size (a picture whose size changed mid-stream
// is scaled), honouring the picture's colour matrix and range (BT.601 when it tells none).
// Output is full-range BGR (bgra: BGRA with opaque alpha), stored bottom-up: row 0 of `dst`
// is the picture's last row. One converter per source; not for concurrent use.
class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Throws decode::Error "cannot convert a picture of format <AVPixelFormat>" when the
    // picture's format cannot be converted.
    void Convert(const AVFrame* src, uint8_t* dst, int pitch, int width, int height, bool bgra);

private:
    SwsContext* sws_ = nullptr;
};

}  // namespace fw::decode
