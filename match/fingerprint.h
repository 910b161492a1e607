// The fingerprint of one picture: a coarse grey grid of its active area (black bars cut
// away), normalised for brightness and contrast, with the corners (where stations put their
// logo) left out, plus a 64-bit hash of it for finding candidates quickly. Two encodings of
// the same picture give nearby fingerprints whatever their frame size, aspect, encoder,
// noise or slight colour shift; neighbouring pictures of a moving scene do not.
#pragma once

#include <cstdint>

namespace fw::match {

constexpr int kGridColumns = 16;
constexpr int kGridRows = 12;
constexpr int kCornerColumns = 3;  // left out at each corner: 3 columns by 2 rows
constexpr int kCornerRows = 2;
// Cells kept: the grid less its four corners.
constexpr int kCells = kGridColumns * kGridRows - 4 * kCornerColumns * kCornerRows;  // 168
// Stored cells, padded with the neutral value so the distance works on whole 16-byte blocks.
constexpr int kStoredCells = 176;
constexpr uint8_t kNeutral = 128;
// A cell one standard deviation of the picture above its mean stores kNeutral + kUnit.
constexpr int kUnit = 32;
// Below this spread (in grey levels, of the cells) a picture counts as blank: black, a flat
// colour, the end of a fade. Its cells are all neutral and its hash is 0.
constexpr double kBlankSpread = 3.0;

struct FramePrint {
    uint64_t hash = 0;      // sign bits of 64 fixed projections of the cells; 0 when blank
    uint16_t spread16 = 0;  // standard deviation of the cells in grey levels, times 16, capped
    uint8_t mean = 0;       // mean of the cells in grey levels
    uint8_t blank = 1;      // 1 when the spread is below kBlankSpread
    uint8_t cells[kStoredCells];
    bool operator==(const FramePrint&) const = default;
};

// The active area of a picture in pixels: columns [left, right), rows [top, bottom).
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Area&) const = default;
};

// Fingerprint of the area `area` of an 8-bit grey picture (`pitch` bytes from one row to the
// next). The area is split into the grid with fractional cell borders, each pixel weighted
// by how much of it a cell covers. An empty area or one outside the picture gives a blank
// print.
FramePrint MakePrint(const uint8_t* grey, int width, int height, int pitch, const Area& area);

// The same from a full-size 8-bit luma plane, fast enough to keep up with decoding: each
// pixel counts for the cell that holds it, and rows are sampled with a step that leaves every
// cell at least 8 of them. Prints of the same picture at different sizes come out nearly
// equal, and nearly equal to MakePrint's.
FramePrint PrintFromLuma(const uint8_t* luma, int width, int height, int pitch, const Area& area);

// Fingerprint from the grid's cell means (kGridColumns * kGridRows values, row by row, in
// grey levels); the corners are dropped here. MakePrint ends here; benchmarks and tests make
// synthetic prints with it.
FramePrint PrintFromGrid(const float* grid);

// How different two pictures look, in hundredths of a grey step per cell: 0 for equal
// prints, around 2500 for unrelated pictures, at most kMaxDistance. Each cell counts at most
// kCellCap, so a logo or a strip of cropping that spoils a few cells cannot dominate. Blank
// pictures compare by their mean brightness (tolerating a small shift); a blank and a
// non-blank picture are as far apart as the non-blank one's spread allows.
constexpr int kCellCap = 24;
constexpr int kMaxDistance = kCellCap * 100;
int Distance(const FramePrint& a, const FramePrint& b);

}  // namespace fw::match
