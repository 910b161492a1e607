// The presentation timestamps of every picture of a video stream, as the index cache keeps
// them and the frame-exact decoder numbers pictures by them.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace fw::decode {

// Every picture of a stream, in presentation order.
struct PictureTable {
    std::vector<int64_t> pts;    // in the stream's time base, ascending
    std::vector<int> keyframes;  // numbers of the pictures decoding may start at, ascending
    AVRational timeBase{0, 1};   // of pts: seconds = pts * num / den
};

}  // namespace fw::decode
