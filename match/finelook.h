// A closer look where the coarse prints leave a cut open: the pictures themselves, at a
// resolution where a slow pan over a photograph moves from one picture to the next.
//
// A print (match/fingerprint.h) is a 16 x 12 grid: two pictures a few frames apart in a slow,
// sub-pixel pan print alike, so the alignment cannot tell which of two offsets such pictures
// belong to and says where the cut could lie (ProposalWarning::UnsureCut). Here the active
// area of each picture in such a range is taken at kFineWidth x kFineHeight grey pixels (its
// corners, where stations put their logo, left out as in a print) and compared with the uncut
// pictures at both offsets by normalised correlation; where nearly every picture clearly
// prefers one offset, and the preference changes once, the cut is there.
//
// Measured on the project's photograph pairs: a picture 12 frames off correlates at about
// 0.9971 against 0.9980 at the right offset, and the preference holds for every picture of
// the range; at 128 x 72 neighbouring frames are still alike, at 256 x 144 one frame off
// already scores lower (0.9986 against 0.9989).
//
// Plain functions and a picture source: no widgets, no threads of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "match/align.h"
#include "match/fingerprint.h"

namespace fw::decode {
class VideoSource;
}

namespace fw::match {

constexpr int kFineWidth = 256;
constexpr int kFineHeight = 144;

// The grey pixels of a picture's active area at kFineWidth x kFineHeight, corners left out,
// less their mean and over their standard deviation; empty for a blank picture (a spread below
// kBlankSpread grey levels) or an area too small to hold a pixel.
struct FinePicture {
    std::vector<float> values;
};

// From an 8-bit luma plane (`pitch` bytes between rows): each fine pixel the mean of the
// source pixels it covers, those cut by its border counted by the share they cover.
FinePicture MakeFinePicture(const uint8_t* luma, int width, int height, int pitch, const Area& area);

// The normalised correlation of two fine pictures, -1 to 1; 0 when either is blank.
double Likeness(const FinePicture& a, const FinePicture& b);

// Fine pictures by frame number (0-based), in any order; each one asked for is kept, so that a
// reference to it stays valid as long as the source. LookCloser asks for the pictures of each
// step in ascending order first: a video decodes forward through them.
class FineSource {
public:
    virtual ~FineSource() = default;
    virtual int32_t frames() const = 0;
    // Throws std::runtime_error naming the file when the picture cannot be had.
    virtual const FinePicture& At(int32_t n) = 0;
};

// A video's fine pictures within `area`, decoded through `video` as they are asked for and
// kept (a few thousand at most are asked for: the open ranges of one proposal).
class VideoFinePictures final : public FineSource {
public:
    VideoFinePictures(std::unique_ptr<fw::decode::VideoSource> video, const Area& area);
    ~VideoFinePictures() override;
    int32_t frames() const override;
    const FinePicture& At(int32_t n) override;

private:
    std::unique_ptr<fw::decode::VideoSource> video_;
    Area area_;
    std::unordered_map<int32_t, FinePicture> kept_;
};

// A range is looked at only when its first and last cut pictures are at least this much less
// alike than its first two (blank pictures never are): on the project's pairs 0.009 and more
// where the closer look placed a cut, against a picture's noise.
constexpr double kFineMotion = 0.002;
// A picture's preference counts only when the two offsets' likenesses differ by this much.
constexpr double kFineLead = 2e-5;
// The share of a range's pictures that must prefer the side of the cut they lie on.
constexpr double kFineAgreement = 0.9;
// Entries below this confidence have their stretches looked at for missing material.
constexpr double kWeakEntry = 0.5;

// `p` with every UnsureCut range between two entries whose offsets differ by two frames or
// more, and whose pictures move (kFineMotion), looked at again with fine pictures: where at
// least kFineAgreement of its pictures prefer (by kFineLead) the offset of the side of one
// place they lie on, the few pictures on both sides of that place all do, and no side's
// pictures fit an offset between the two clearly better than their own, the cut moves there
// (its sync pair with it, if the cut passed it) and the range's warning goes; the entry's
// confidence is then at least 0.5.
// The range at the film's end after the last entry (where the prints could not tell whether
// material is missing near the end) is looked at for one later offset, up to 250 uncut frames
// on, that nearly all of its last pictures prefer; where its pictures then place the change as
// above, a new last entry stands there (sync picture four pictures on, confidence 0.5).
// Other ranges, and ranges with more than one cut in them (their pictures at a third offset
// fit it better than either side's), stay as they are.
// Likewise every stretch no print pins (Unsupported), looked at in two dozen pictures spread
// over it against the uncut pictures up to two frames beside its entry's offset: where at
// least kFineAgreement of them prefer one of those offsets (by kFineLead over every other),
// the entry takes it (its sync pair and missing length, and the next entry's missing length,
// with it), the warning goes and the entry's confidence is at least 0.5.
// Last, every entry held only weakly (confidence below kWeakEntry) with a stretch of two
// dozen pictures or more that move (kFineMotion), up to an UnsureCut range at its end: its
// pictures looked at likewise, in order. Where from one of them on
// they all prefer (by kFineLead) one other of those offsets, and at least three before it,
// all but one of those that prefer any, the entry's own, material is missing (or doubled)
// there: a Contradicted warning from the picture after the last at the entry's offset to the
// stretch's end, `frames` the other offset less the entry's, and the entry's confidence 0.
// Every other confidence and warning unchanged. Polls `cancel` between pictures (`p`
// unchanged when set). What the sources throw passes through.
Proposal LookCloser(const Proposal& p, FineSource& cut, FineSource& uncut, const std::atomic<bool>* cancel = nullptr);

}  // namespace fw::match
