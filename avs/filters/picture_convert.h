// Decoded pictures to the packed BGR pictures of the clip model. Internal to avs/.
#pragma once

#include <cstdint>

#include "decode/libav_loader.h"

namespace avs {

// Converts with bicubic scaling to the clip's size (a picture whose size changed mid-stream
// is scaled), honouring the picture's colour matrix and range (BT.601 when it tells none).
// Output is full-range BGR (bgra: BGRA with opaque alpha), stored bottom-up: row 0 of `dst`
// is the picture's last row. One converter per clip; not for concurrent use.
class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Throws avs::Error when the picture's format cannot be converted.
    void Convert(const AVFrame* src, uint8_t* dst, int pitch, int width, int height, bool bgra);

private:
    SwsContext* sws_ = nullptr;
};

}  // namespace avs
