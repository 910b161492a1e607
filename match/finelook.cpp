#include "match/finelook.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "decode/video_source.h"

namespace fw::match {

namespace {

// Source pixels [from, to) of one fine pixel along an axis, with the shares of the two cut
// at its ends.
struct Span {
    int from = 0, to = 0;
    int before = -1, after = -1;
    float wBefore = 0.f, wAfter = 0.f;
};

std::vector<Span> Spans(int lo, int hi, int cells)
{
    std::vector<Span> out(static_cast<size_t>(cells));
    for (int c = 0; c < cells; ++c) {
        const double a = lo + double(hi - lo) * c / cells, b = lo + double(hi - lo) * (c + 1) / cells;
        Span& s = out[size_t(c)];
        s.from = int(std::ceil(a));
        s.to = std::max(s.from, int(std::floor(b)));
        if (double(s.from) > a) {
            s.before = s.from - 1;
            s.wBefore = float(std::min(double(s.from), b) - a);
        }
        if (double(s.to) < b && s.to < hi) {
            s.after = s.to;
            s.wAfter = float(b - std::max(double(s.to), a));
        }
    }
    return out;
}

// Whether fine pixel (x, y) lies in a corner a print leaves out.
bool InFineCorner(int x, int y)
{
    const int cornerW = kFineWidth * kCornerColumns / kGridColumns, cornerH = kFineHeight * kCornerRows / kGridRows;
    return (x < cornerW || x >= kFineWidth - cornerW) && (y < cornerH || y >= kFineHeight - cornerH);
}

// Pictures looked at on each side of a cut placed by them: all must prefer their side.
constexpr int32_t kBesideCut = 4;
// A stretch no print pins is looked at in this many pictures spread over it, each against
// the uncut pictures up to kFineReach frames beside its entry's offset.
constexpr int32_t kFineStretchLooks = 24;
// The pictures of each side of a place in a stretch where material is missing: at least
// this many of the looks.
constexpr int kMinSide = 3;
constexpr int kFineReach = 2;
// Material missing near the film's end is looked for up to this many uncut frames after the
// last entry's offset, in this many of the range's last pictures.
constexpr int32_t kTailReach = 250;
constexpr int32_t kTailLooks = 12;
// Pictures of each side of a placed change checked against every offset between the two.
constexpr int32_t kSideLooks = 12;

}  // namespace

FinePicture MakeFinePicture(const uint8_t* luma, int width, int height, int pitch, const Area& area)
{
    FinePicture out;
    const int left = std::max(0, area.left), top = std::max(0, area.top);
    const int right = std::min(width, area.right), bottom = std::min(height, area.bottom);
    if (!luma || right <= left || bottom <= top) return out;
    const std::vector<Span> cols = Spans(left, right, kFineWidth), rows = Spans(top, bottom, kFineHeight);
    std::vector<float> line(size_t(right - left));
    std::vector<float> grey;
    grey.reserve(size_t(kFineWidth) * kFineHeight);
    for (int y = 0; y < kFineHeight; ++y) {
        // The rows of this fine row, summed by their shares.
        const Span& r = rows[size_t(y)];
        std::fill(line.begin(), line.end(), 0.f);
        float rowWeight = 0.f;
        auto addRow = [&](int sy, float w) {
            const uint8_t* src = luma + ptrdiff_t(sy) * pitch + left;
            for (size_t x = 0; x < line.size(); ++x) line[x] += w * float(src[x]);
            rowWeight += w;
        };
        if (r.before >= 0) addRow(r.before, r.wBefore);
        for (int sy = r.from; sy < r.to; ++sy) addRow(sy, 1.f);
        if (r.after >= 0) addRow(r.after, r.wAfter);
        for (int x = 0; x < kFineWidth; ++x) {
            if (InFineCorner(x, y)) continue;
            const Span& c = cols[size_t(x)];
            float v = 0.f, w = 0.f;
            if (c.before >= 0) {
                v += c.wBefore * line[size_t(c.before - left)];
                w += c.wBefore;
            }
            for (int sx = c.from; sx < c.to; ++sx) v += line[size_t(sx - left)];
            w += float(c.to - c.from);
            if (c.after >= 0) {
                v += c.wAfter * line[size_t(c.after - left)];
                w += c.wAfter;
            }
            grey.push_back(w > 0.f && rowWeight > 0.f ? v / (w * rowWeight) : 0.f);
        }
    }
    double mean = 0.0;
    for (const float g : grey) mean += g;
    mean /= double(grey.size());
    double var = 0.0;
    for (const float g : grey) var += (g - mean) * (g - mean);
    const double sd = std::sqrt(var / double(grey.size()));
    if (sd < kBlankSpread) return out;
    out.values.resize(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) out.values[i] = float((grey[i] - mean) / sd);
    return out;
}

double Likeness(const FinePicture& a, const FinePicture& b)
{
    if (a.values.empty() || a.values.size() != b.values.size()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.values.size(); ++i) sum += double(a.values[i]) * double(b.values[i]);
    return sum / double(a.values.size());
}

VideoFinePictures::VideoFinePictures(std::unique_ptr<fw::decode::VideoSource> video, const Area& area)
    : video_(std::move(video)), area_(area)
{
}

VideoFinePictures::~VideoFinePictures() = default;

int32_t VideoFinePictures::frames() const { return video_->frames(); }

const FinePicture& VideoFinePictures::At(int32_t n)
{
    if (const auto it = kept_.find(n); it != kept_.end()) return it->second;
    const fw::decode::VideoSource::Luma l = video_->LumaOf(n);
    return kept_.emplace(n, MakeFinePicture(l.data, l.width, l.height, l.pitch, area_)).first->second;
}

namespace {

// Asks `source` for the pictures in `frames` (any order, repeats allowed) in ascending order,
// each once, so that a decoder reads on rather than seeking back to a keyframe for a picture
// out of order; the source keeps them for what follows. False when `cancelled` says so.
bool Fetch(FineSource& source, std::vector<int32_t> frames, const std::function<bool()>& cancelled)
{
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    for (const int32_t n : frames) {
        if (cancelled()) return false;
        if (n >= 0 && n < source.frames()) source.At(n);
    }
    return true;
}

// The cut frames `cs` and the uncut frames c + j for each c and each j in [lo, hi], fetched.
bool FetchAround(FineSource& cut, FineSource& uncut, const std::vector<int32_t>& cs, int32_t lo, int32_t hi,
                 const std::function<bool()>& cancelled)
{
    std::vector<int32_t> u;
    for (const int32_t c : cs)
        for (int32_t j = lo; j <= hi; ++j) u.push_back(c + j);
    return Fetch(cut, cs, cancelled) && Fetch(uncut, std::move(u), cancelled);
}

// Which offset d + j (|j| <= kFineReach) cut picture c prefers, by kFineLead over every
// other: j, or kNoPreference (a blank picture, no clear preference). The pictures must be
// fetched.
constexpr int kNoPreference = 1000;
int Preferred(FineSource& cut, FineSource& uncut, int32_t c, int32_t d)
{
    const FinePicture& picture = cut.At(c);
    if (picture.values.empty()) return kNoPreference;
    double like[2 * kFineReach + 1];
    for (int j = -kFineReach; j <= kFineReach; ++j) like[j + kFineReach] = Likeness(picture, uncut.At(c + d + j));
    const int at = int(std::max_element(std::begin(like), std::end(like)) - std::begin(like));
    double rival = -2.0;
    for (int j = 0; j <= 2 * kFineReach; ++j)
        if (j != at) rival = std::max(rival, like[j]);
    return like[at] - rival >= kFineLead ? at - kFineReach : kNoPreference;
}

// Whether the cut pictures of frames [first, last] move beyond their noise: the range's first
// picture and its last are further apart (by kFineMotion in likeness) than the first and the
// next. Still or blank pictures fit every offset alike, and reading the uncut pictures for them
// would be in vain. Sets `stop` when `cancelled` says so.
bool Moves(FineSource& cut, int32_t first, int32_t last, const std::function<bool()>& cancelled, bool& stop)
{
    if (!Fetch(cut, {first, first + 1, last}, cancelled)) {
        stop = true;
        return false;
    }
    const FinePicture& a = cut.At(first);
    if (a.values.empty() || cut.At(first + 1).values.empty() || cut.At(last).values.empty()) return false;
    return Likeness(a, cut.At(first + 1)) - Likeness(a, cut.At(last)) >= kFineMotion;
}

// Where, in cut frames [first, last] (0-based), the pictures change from offset d0 to d1, by
// their fine pictures: the first picture at d1 (last + 1: none is), or -1 when they do not say
// clearly (fewer than kFineAgreement of them on the side of one place they prefer, or one of
// the kBesideCut pictures on either side of it not). Sets `stop`, giving -1, when `cancelled`
// says so.
int32_t PlaceChange(FineSource& cut, FineSource& uncut, int32_t first, int32_t last, int32_t d0, int32_t d1,
                    const std::function<bool()>& cancelled, bool& stop)
{
    std::vector<int32_t> range, u;
    for (int32_t c = first; c <= last; ++c) {
        range.push_back(c);
        u.push_back(c + d0);
        u.push_back(c + d1);
    }
    if (!Fetch(cut, range, cancelled) || !Fetch(uncut, u, cancelled)) {
        stop = true;
        return -1;
    }
    // +1: the picture prefers d0, -1: d1, 0: neither clearly.
    std::vector<int> side;
    for (int32_t c = first; c <= last; ++c) {
        const FinePicture& picture = cut.At(c);
        const double lead = Likeness(picture, uncut.At(c + d0)) - Likeness(picture, uncut.At(c + d1));
        side.push_back(picture.values.empty() || std::abs(lead) < kFineLead ? 0 : lead > 0.0 ? 1 : -1);
    }
    const auto n = int32_t(side.size());
    int32_t agreeing = 0, best = -1, bestAt = 0;
    for (const int s : side) agreeing += s < 0;  // the change before the first picture
    for (int32_t t = 0; t <= n; ++t) {
        if (agreeing > best) {
            best = agreeing;
            bestAt = t;
        }
        if (t < n) agreeing += (side[size_t(t)] > 0) - (side[size_t(t)] < 0);
    }
    bool clear = double(best) >= kFineAgreement * double(n);
    for (int32_t i = std::max(0, bestAt - kBesideCut); i < std::min(n, bestAt + kBesideCut); ++i)
        clear = clear && side[size_t(i)] == (i < bestAt ? 1 : -1);
    if (!clear) return -1;
    // Pictures at an offset between the two prefer the nearer one: no more than a few of each
    // side's pictures may fit another offset from d0 to d1 clearly better than their own, or
    // material lies hidden there that a single cut would not place. Still pictures fit every
    // offset alike and contradict nothing.
    const int32_t change = first + bestAt;
    // A slow pan's pictures fit the offsets a few frames from their own nearly alike, and the
    // fine pictures may peak a frame or three beside it: "another offset" lies farther, a
    // third of the way to the other side's at least.
    const int32_t near = std::max(2, (d1 - d0) / 3);
    const std::tuple<int32_t, int32_t, int32_t> sides[] = {{first, change - 1, d0}, {change, last, d1}};
    std::vector<int32_t> looks[2];
    for (int k = 0; k < 2; ++k) {
        const auto& [from, to, d] = sides[k];
        const int32_t count = std::min(kSideLooks, to - from + 1);
        for (int32_t i = 0; i < count; ++i)
            looks[k].push_back(from + (count > 1 ? int32_t(int64_t(i) * (to - from) / (count - 1)) : 0));
    }
    std::vector<int32_t> all = looks[0];
    all.insert(all.end(), looks[1].begin(), looks[1].end());
    if (!FetchAround(cut, uncut, all, d0, d1, cancelled)) {
        stop = true;
        return -1;
    }
    for (int k = 0; k < 2; ++k) {
        const int32_t d = std::get<2>(sides[k]);
        int against = 0, looked = 0;
        for (const int32_t c : looks[k]) {
            const FinePicture& picture = cut.At(c);
            if (picture.values.empty()) continue;
            ++looked;
            const double own = Likeness(picture, uncut.At(c + d));
            bool beaten = false;
            for (int32_t j = std::max(d0, -c); j <= d1 && c + j < uncut.frames() && !beaten; ++j)
                beaten = std::abs(j - d) > near && Likeness(picture, uncut.At(c + j)) - own >= kFineLead;
            against += beaten;
        }
        if (double(against) > (1.0 - kFineAgreement) * double(looked)) return -1;
    }
    return change;
}

// The one offset after `d` (up to kTailReach frames later) that the last pictures of cut frames
// [first, last] nearly all prefer to every other and to d, or d when there is none.
int32_t LaterOffset(FineSource& cut, FineSource& uncut, int32_t first, int32_t last, int32_t d,
                    const std::function<bool()>& cancelled)
{
    const int32_t reach = std::min(kTailReach, uncut.frames() - 1 - last - d);
    if (reach < 2) return d;
    std::vector<int32_t> cs;
    for (int32_t i = 0; i < kTailLooks; ++i) {
        const int32_t c = last - i * std::max(1, (last - first) / (4 * kTailLooks));
        if (c < first) break;
        cs.push_back(c);
    }
    if (!Fetch(cut, cs, cancelled) ||
        std::all_of(cs.begin(), cs.end(), [&](int32_t c) { return cut.At(c).values.empty(); }) ||
        !FetchAround(cut, uncut, cs, d, d + reach, cancelled))
        return d;
    std::map<int32_t, int> votes;
    int looked = 0;
    for (const int32_t c : cs) {
        const FinePicture& picture = cut.At(c);
        if (picture.values.empty()) continue;
        ++looked;
        int32_t at = d;
        double best = -2.0, rival = -2.0;
        for (int32_t j = d; j <= d + reach; ++j) {
            const double like = Likeness(picture, uncut.At(c + j));
            if (like > best) {
                // Neighbours of the best are alike in a slow pan: the rival is one two frames off.
                if (std::abs(j - at) > 2) rival = std::max(rival, best);
                best = like;
                at = j;
            } else if (std::abs(j - at) > 2) {
                rival = std::max(rival, like);
            }
        }
        if (best - rival >= kFineLead) ++votes[at];
    }
    for (const auto& [offset, n] : votes)
        if (offset > d + 1 && looked > 0 && double(n) >= kFineAgreement * double(looked)) return offset;
    return d;
}

}  // namespace

Proposal LookCloser(const Proposal& p, FineSource& cut, FineSource& uncut, const std::atomic<bool>* cancel)
{
    Proposal out = p;
    const std::function<bool()> cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    bool stop = false;
    auto offsetOf = [&](size_t k) { return out.entries[k].uncutSync - out.entries[k].cutSync; };
    for (size_t w = 0; w < out.warnings.size();) {
        const ProposalWarning range = out.warnings[w];
        if (range.kind != ProposalWarning::UnsureCut || out.entries.empty()) {
            ++w;
            continue;
        }
        bool tail = false;
        size_t k = EntryInRange(out, range, tail);
        if (k >= out.entries.size() && !tail) {
            ++w;
            continue;
        }
        const size_t before = tail ? out.entries.size() - 1 : k - 1;
        const int32_t d0 = offsetOf(before);
        // 0-based cut frames of the range, each with a picture at both offsets.
        const int32_t first = std::max({range.first - 1, 0, -d0, out.entries[before].cutSync});
        int32_t last = std::min(range.last - 1, cut.frames() - 1);
        const int32_t d1 = tail ? LaterOffset(cut, uncut, first, last, d0, cancelled) : offsetOf(k);
        last = std::min(last, uncut.frames() - 1 - d1);
        if (d1 - d0 < 2 || last - first + 1 < 2 * kBesideCut) {
            ++w;
            continue;
        }
        if (!Moves(cut, first, last, cancelled, stop)) {
            if (stop) return p;
            ++w;
            continue;
        }
        const int32_t change = PlaceChange(cut, uncut, first, last, d0, d1, cancelled, stop);
        if (stop) return p;
        const int32_t placed = change + 1;  // 1-based
        if (change < 0 || placed <= out.entries[before].cutSync || (tail && change > last - kBesideCut)) {
            ++w;
            continue;
        }
        if (tail) {
            // A new last entry; its sync picture a few pictures into its stretch.
            const int32_t sync = std::min(placed + kBesideCut, last + 1);
            out.entries.push_back({placed, sync, sync + d1, d1 - d0, 0.5});
            out.stretches.push_back({change, cut.frames() - 1, d1});
        } else {
            ProposedEntry& e = out.entries[k];
            e.cut = placed;
            if (e.cutSync < e.cut) {
                e.cutSync = e.cut;
                e.uncutSync = e.cut + d1;
            }
            e.confidence = std::max(e.confidence, 0.5);
        }
        for (MatchedStretch& m : out.stretches) {
            if (m.offset == d0 && m.first < change && m.last >= first - 1) m.last = change - 1;
            if (m.offset == d1 && m.first <= last + 1 && m.last >= change) m.first = change;
        }
        out.warnings.erase(out.warnings.begin() + ptrdiff_t(w));
    }

    // A stretch no print pins: its pictures looked at against the offsets near its entry's.
    for (size_t w = 0; w < out.warnings.size();) {
        const ProposalWarning stretch = out.warnings[w];
        size_t k = 0;
        while (k + 1 < out.entries.size() && out.entries[k + 1].cut <= stretch.first) ++k;
        if (stretch.kind != ProposalWarning::Unsupported || out.entries.empty() ||
            (k + 1 < out.entries.size() && out.entries[k + 1].cut <= stretch.last)) {
            ++w;
            continue;
        }
        const int32_t d = offsetOf(k);
        const int32_t first = std::max(stretch.first - 1, kFineReach - d);
        const int32_t last = std::min({stretch.last - 1, cut.frames() - 1, uncut.frames() - 1 - d - kFineReach});
        const int32_t looked = last - first + 1;
        if (looked < kFineStretchLooks) {
            ++w;
            continue;
        }
        // How many pictures clearly prefer each offset d + j, and how many prefer none.
        std::vector<int32_t> cs;
        for (int32_t i = 0; i < kFineStretchLooks; ++i)
            cs.push_back(first + int32_t(int64_t(i) * (looked - 1) / (kFineStretchLooks - 1)));
        if (!Fetch(cut, cs, cancelled)) return p;
        const auto seen = std::count_if(cs.begin(), cs.end(), [&](int32_t c) { return !cut.At(c).values.empty(); });
        if (double(seen) < kFineAgreement * kFineStretchLooks) {
            ++w;
            continue;
        }
        if (!FetchAround(cut, uncut, cs, d - kFineReach, d + kFineReach, cancelled)) return p;
        int votes[2 * kFineReach + 1] = {};
        for (const int32_t c : cs) {
            const int j = Preferred(cut, uncut, c, d);
            if (j != kNoPreference) ++votes[j + kFineReach];
        }
        const int at = int(std::max_element(std::begin(votes), std::end(votes)) - std::begin(votes));
        if (double(votes[at]) < kFineAgreement * kFineStretchLooks) {
            ++w;
            continue;
        }
        // Pinned: at the entry's offset, or a frame or two beside it, which the entry takes.
        const int32_t by = at - kFineReach;
        ProposedEntry& e = out.entries[k];
        e.uncutSync += by;
        if (k > 0) e.missingFrames += by;
        if (k + 1 < out.entries.size()) out.entries[k + 1].missingFrames -= by;
        e.confidence = std::max(e.confidence, 0.5);
        for (MatchedStretch& m : out.stretches)
            if (m.offset == d && m.first <= stretch.last - 1 && m.last >= stretch.first - 1) m.offset = d + by;
        out.warnings.erase(out.warnings.begin() + ptrdiff_t(w));
    }

    // An entry the prints hold only weakly: its stretch looked at in two dozen pictures against
    // the offsets up to two frames beside its own. Pictures from one of them on that all prefer
    // one other offset, after pictures that prefer the entry's (all but one of them), show
    // material missing (or doubled) between the two that no entry places: a gap of a frame or
    // two beside a scene change, in pictures too slow for the prints to tell the offsets apart.
    const size_t entries = out.entries.size();
    for (size_t k = 0; k < entries; ++k) {
        if (out.entries[k].confidence >= kWeakEntry) continue;
        const int32_t d = offsetOf(k);
        const int32_t from = std::max({out.entries[k].cut - 1 + kBesideCut, kFineReach - d, 0});
        const int32_t end = k + 1 < entries ? out.entries[k + 1].cut - 2 : cut.frames() - 1;
        // Up to an open range at the stretch's end, which says already that its cut is unsure.
        int32_t to = std::min({end - kBesideCut, cut.frames() - 1, uncut.frames() - 1 - d - kFineReach});
        for (const ProposalWarning& w : out.warnings)
            if (w.kind == ProposalWarning::UnsureCut && w.first - 1 <= end && w.last - 1 >= end)
                to = std::min(to, w.first - 2 - kBesideCut);
        if (to - from + 1 < 2 * kFineStretchLooks) continue;
        std::vector<int32_t> cs;
        for (int32_t i = 0; i < kFineStretchLooks; ++i)
            cs.push_back(from + int32_t(int64_t(i) * (to - from) / (kFineStretchLooks - 1)));
        // Still or blank pictures fit every offset alike.
        bool stop = false;
        if (!Moves(cut, from, to, cancelled, stop)) {
            if (stop) return p;
            continue;
        }
        if (!FetchAround(cut, uncut, cs, d - kFineReach, d + kFineReach, cancelled)) return p;
        std::vector<int> prefer;
        for (const int32_t c : cs) prefer.push_back(Preferred(cut, uncut, c, d));
        for (size_t i = size_t(kMinSide); i + size_t(kMinSide) <= prefer.size(); ++i) {
            int before = 0, own = 0, after = 0, other = 0;
            for (size_t x = 0; x < prefer.size(); ++x) {
                if (prefer[x] == kNoPreference) continue;
                if (x < i) {
                    ++before;
                    own += prefer[x] == 0;
                } else {
                    ++after;
                    other += prefer[x] == prefer[i];
                }
            }
            if (prefer[i] == kNoPreference || prefer[i] == 0 || own < kMinSide || other < kMinSide ||
                own + 1 < before || other < after)
                continue;
            out.warnings.push_back({ProposalWarning::Contradicted, cs[i - 1] + 2, end + 1, prefer[i]});
            out.entries[k].confidence = 0.0;
            break;
        }
    }
    std::stable_sort(out.warnings.begin(), out.warnings.end(),
                     [](const ProposalWarning& a, const ProposalWarning& b) { return a.first < b.first; });
    return out;
}

}  // namespace fw::match
