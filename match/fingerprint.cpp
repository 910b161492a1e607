/*
 * Reduces an 8-bit grey picture to a FramePrint and measures how far apart two prints are.
 * MakePrint and PrintFromLuma both average the active area into a 16 x 12 grid, the first from
 * every pixel, the second from sampled rows once the area is tall enough. Both hand the grid to
 * PrintFromGrid, which drops the corners, normalises the rest and derives the hash from the
 * normalised cells. Distance works on the stored cells, or on mean and spread when a print is
 * blank, and does not consult the hash. The only shared state is the projection table, built once
 * and then read-only.
 */
#include "match/fingerprint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fw::match {

namespace {

bool InCorner(int col, int row)
{
    const bool edgeCol = col < kCornerColumns || col >= kGridColumns - kCornerColumns;
    const bool edgeRow = row < kCornerRows || row >= kGridRows - kCornerRows;
    return edgeCol && edgeRow;
}

// Fixed pseudo-random projections: 64 rows of +1/-1 weights over the kept cells.
struct Projections {
    std::array<std::array<int8_t, kCells>, 64> w;
    Projections()
    {
        // The fixed seed makes the table the same in every run. Changing a constant or the fill
        // order changes the hashes, so prints made before and after could no longer be matched by
        // hash.
        uint64_t s = 0x9E3779B97F4A7C15ull;
        for (auto& row : w)
            for (int8_t& v : row) {
                // splitmix64
                s += 0x9E3779B97F4A7C15ull;
                uint64_t z = s;
                z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
                z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
                z ^= z >> 31;
                v = (z & 1) ? 1 : -1;
            }
    }
};

const Projections& TheProjections()
{
    // Built on the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static const Projections p;
    return p;
}

// Weights of one axis: for every pixel the (up to two) cells it falls into and how much of
// the pixel each covers.
struct AxisShare {
    // -1 marks an unused slot; slot 0 is filled for every pixel, slot 1 only when a border cuts
    // the pixel.
    int cell[2] = {-1, -1};
    float weight[2] = {0.f, 0.f};
};

// Needs at least as many pixels as cells, which Inside ensures for MakePrint. With 40 pixels over
// 16 cells a cell is 2.5 pixels wide: pixel 2 covers 0.8 to 1.2 in cell units, so half of it goes
// to cell 0 and half to cell 1.
std::vector<AxisShare> Shares(int from, int to, int cells)
{
    std::vector<AxisShare> out(size_t(std::max(0, to - from)));
    const double size = double(to - from) / cells;
    for (int p = from; p < to; ++p) {
        AxisShare& s = out[size_t(p - from)];
        const double a = (p - from) / size, b = (p + 1 - from) / size;  // the pixel in cell units
        const int c0 = std::min(cells - 1, int(std::floor(a)));
        // The small subtraction keeps a pixel that ends exactly on a border wholly in its own
        // cell, instead of giving the next cell a share of zero.
        const int c1 = std::min(cells - 1, int(std::floor(b - 1e-9)));
        if (c0 == c1) {
            s.cell[0] = c0;
            s.weight[0] = 1.f;
        } else {
            // Cells are at least one pixel wide, so a pixel straddles at most one border.
            s.cell[0] = c0;
            s.weight[0] = float((c0 + 1 - a) / (b - a));
            s.cell[1] = c1;
            s.weight[1] = 1.f - s.weight[0];
        }
    }
    return out;
}

}  // namespace

FramePrint PrintFromGrid(const float* grid)
{
    FramePrint fp;
    // Sets the padding past kCells too. It has no initialiser of its own, yet both the distance
    // and operator== read it; a blank print keeps all its cells this way.
    std::memset(fp.cells, kNeutral, sizeof fp.cells);
    float kept[kCells];
    int k = 0;
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridColumns; ++c)
            if (!InCorner(c, r)) kept[k++] = grid[r * kGridColumns + c];
    double sum = 0.0;
    for (float v : kept) sum += v;
    const double mean = sum / kCells;
    double var = 0.0;
    for (float v : kept) var += (v - mean) * (v - mean);
    const double spread = std::sqrt(var / kCells);
    fp.mean = uint8_t(std::clamp(std::nearbyint(mean), 0.0, 255.0));
    fp.spread16 = uint16_t(std::clamp(std::nearbyint(spread * 16.0), 0.0, 65535.0));
    if (!(spread >= kBlankSpread)) {
        fp.blank = 1;
        return fp;
    }
    fp.blank = 0;
    int centred[kCells];
    for (int i = 0; i < kCells; ++i) {
        // With mean 100 and spread 20, a cell of 130 lies 1.5 deviations up and stores 128 + 48 =
        // 176. Cells about four deviations or more from the mean are clamped.
        const double z = std::nearbyint(kNeutral + kUnit * (kept[i] - mean) / spread);
        fp.cells[i] = uint8_t(std::clamp(z, 0.0, 255.0));
        // Taken from the rounded, clamped byte, so the hash follows from the stored cells alone.
        centred[i] = int(fp.cells[i]) - kNeutral;
    }
    const Projections& proj = TheProjections();
    uint64_t hash = 0;
    for (int b = 0; b < 64; ++b) {
        int dot = 0;
        for (int i = 0; i < kCells; ++i) dot += proj.w[size_t(b)][size_t(i)] * centred[i];
        // A dot product of exactly zero leaves the bit clear.
        if (dot > 0) hash |= uint64_t(1) << b;
    }
    fp.hash = hash;
    return fp;
}

namespace {

// The part of `area` inside a width x height picture, or false where it cannot give every
// grid cell a pixel (the picture then prints flat).
bool Inside(const Area& area, int width, int height, int& left, int& top, int& right, int& bottom)
{
    // The bounds are written even when the result is false; callers use them only on true.
    left = std::max(0, area.left), top = std::max(0, area.top);
    right = std::min(width, area.right), bottom = std::min(height, area.bottom);
    return right - left >= kGridColumns && bottom - top >= kGridRows;
}

// Mean 0 and spread 0 make this a blank print, which Distance treats like a black picture.
FramePrint FlatPrint()
{
    float flat[kGridColumns * kGridRows] = {};
    return PrintFromGrid(flat);
}

}  // namespace

FramePrint MakePrint(const uint8_t* grey, int width, int height, int pitch, const Area& area)
{
    int left, top, right, bottom;
    if (!grey || !Inside(area, width, height, left, top, right, bottom)) return FlatPrint();
    const std::vector<AxisShare> xs = Shares(left, right, kGridColumns);
    const std::vector<AxisShare> ys = Shares(top, bottom, kGridRows);
    float grid[kGridRows * kGridColumns] = {};
    float rowCells[kGridColumns];
    // Each row is first gathered into 16 column sums, then added to the one or two grid rows it
    // falls into, so the column shares are applied once per picture row.
    for (int y = top; y < bottom; ++y) {
        std::fill(std::begin(rowCells), std::end(rowCells), 0.f);
        const uint8_t* line = grey + ptrdiff_t(y) * pitch;
        for (int x = left; x < right; ++x) {
            const AxisShare& s = xs[size_t(x - left)];
            const float v = line[x];
            rowCells[s.cell[0]] += s.weight[0] * v;
            if (s.cell[1] >= 0) rowCells[s.cell[1]] += s.weight[1] * v;
        }
        const AxisShare& t = ys[size_t(y - top)];
        for (int part = 0; part < 2; ++part) {
            if (t.cell[part] < 0) continue;
            float* dst = grid + t.cell[part] * kGridColumns;
            for (int c = 0; c < kGridColumns; ++c) dst[c] += t.weight[part] * rowCells[c];
        }
    }
    // The pixel weights in a cell add up to this fractional area, 2.5 x 2.5 = 6.25 for a 40 x 30
    // area, so dividing by it gives the mean.
    const float cellArea = float(right - left) / kGridColumns * float(bottom - top) / kGridRows;
    for (float& v : grid) v /= cellArea;
    return PrintFromGrid(grid);
}

namespace {

// The sum of n bytes.
uint32_t SumBytes(const uint8_t* p, int n)
{
    uint32_t sum = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (; i + 16 <= n; i += 16)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
    // The SAD instruction leaves one partial sum in each 64-bit half; both are folded together
    // before the loop below adds the remaining bytes.
    sum = uint32_t(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
#endif
    for (; i < n; ++i) sum += p[i];
    return sum;
}

}  // namespace

FramePrint PrintFromLuma(const uint8_t* luma, int width, int height, int pitch, const Area& area)
{
    int left, top, right, bottom;
    if (!luma || !Inside(area, width, height, left, top, right, bottom)) return FlatPrint();
    // Cell borders fall between pixels: a pixel a border cuts counts for both cells by the
    // share each covers, so pictures of slightly different sizes are cut alike. Rows too,
    // where every row is read; a sampled row counts for the cell that holds it.
    struct Span {
        int from, to;           // whole pixels [from, to)
        int before, after;      // the cut pixels at either end, or -1
        float wBefore, wAfter;  // their shares
    };
    // With 17 pixels over 16 cells, cell 1 runs from 1.0625 to 2.125: it holds no whole pixel,
    // only 0.9375 of pixel 1 and 0.125 of pixel 2, together the cell's width of 1.0625.
    auto spans = [](int lo, int hi, int cells, Span* out) {
        for (int c = 0; c < cells; ++c) {
            const double a = lo + double(hi - lo) * c / cells, b = lo + double(hi - lo) * (c + 1) / cells;
            Span& sp = out[c];
            sp.from = int(std::ceil(a));
            sp.to = std::max(sp.from, int(std::floor(b)));
            sp.before = double(sp.from) > a ? sp.from - 1 : -1;
            sp.wBefore = float(sp.from - a);
            sp.after = double(sp.to) < b && sp.to < hi ? sp.to : -1;
            sp.wAfter = float(b - sp.to);
        }
    };
    Span cols[kGridColumns], rowSpans[kGridRows];
    spans(left, right, kGridColumns, cols);
    spans(top, bottom, kGridRows, rowSpans);
    // One step per 96 rows of height: 1080 rows give a step of 11, so a cell of 90 rows is sampled
    // 9 times. Below 192 rows every row is read.
    const int step = std::max(1, (bottom - top) / (kGridRows * 8));
    float grid[kGridRows * kGridColumns] = {};
    // The row weight each grid row really received, which differs with sampling and cut rows; the
    // final division relies on it.
    float weight[kGridRows] = {};
    auto addRow = [&](int r, int y, float w) {
        const uint8_t* line = luma + ptrdiff_t(y) * pitch;
        for (int c = 0; c < kGridColumns; ++c) {
            const Span& sp = cols[c];
            float v = float(SumBytes(line + sp.from, sp.to - sp.from));
            if (sp.before >= 0) v += sp.wBefore * line[sp.before];
            if (sp.after >= 0) v += sp.wAfter * line[sp.after];
            grid[r * kGridColumns + c] += w * v;
        }
        weight[r] += w;
    };
    for (int r = 0; r < kGridRows; ++r) {
        const Span& sp = rowSpans[r];
        // In a very low area a cell may hold no whole row, and these cut rows are then all it
        // gets. With a larger step they are left out of both the sum and the weight.
        if (step == 1) {
            if (sp.before >= 0) addRow(r, sp.before, sp.wBefore);
            if (sp.after >= 0) addRow(r, sp.after, sp.wAfter);
        }
        for (int y = sp.from; y < sp.to; y += step) addRow(r, y, 1.f);
    }
    const float cellWidth = float(right - left) / kGridColumns;
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridColumns; ++c) grid[r * kGridColumns + c] /= std::max(1e-3f, weight[r] * cellWidth);
    return PrintFromGrid(grid);
}

namespace {

int CappedCellSum(const uint8_t* a, const uint8_t* b)
{
#if defined(__SSE2__)
    const __m128i cap = _mm_set1_epi8(char(kCellCap));
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (int i = 0; i < kStoredCells; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // Saturating subtraction gives zero in one direction and the difference in the other, so
        // the OR is the absolute difference of unsigned bytes.
        const __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_min_epu8(d, cap), zero));
    }
    return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
    int sum = 0;
    for (int i = 0; i < kStoredCells; ++i) sum += std::min(std::abs(int(a[i]) - int(b[i])), kCellCap);
    return sum;
#endif
}

}  // namespace

int Distance(const FramePrint& a, const FramePrint& b)
{
    // All 168 cells at the cap give 4032 * 100 / 168 = 2400, which is kMaxDistance. The division
    // truncates, so a single cell off by one still yields 0.
    if (!a.blank && !b.blank) return CappedCellSum(a.cells, b.cells) * 100 / kCells;
    // Brightness differs a little between versions; beyond that, blank pictures differ.
    constexpr int kMeanSlack = 12;
    // Means of 16 and 30 differ by 14, two beyond the slack, and give 200.
    const int meanTerm = std::max(0, std::abs(int(a.mean) - int(b.mean)) - kMeanSlack) * 100;
    if (a.blank && b.blank) return std::min(kMaxDistance, meanTerm);
    // A picture just above the blank limit may be the same fading picture as a blank one.
    const int spread16 = a.blank ? b.spread16 : a.spread16;
    const int lim16 = int(kBlankSpread * 16);
    // The limit is 48 in sixteenths: a spread of 48 adds nothing, 96 adds 1200, and 144 or more
    // adds the full 2400.
    const int ramp = std::clamp((spread16 - lim16) * kMaxDistance / (2 * lim16), 0, kMaxDistance);
    return std::min(kMaxDistance, ramp + meanTerm);
}

}  // namespace fw::match
