/*
 * Reads a merge script line by line as text, without running the engine, and computes where its
 * pieces join. Parsing first collects the two source lengths and the Trim calls. Only then are the
 * calls turned into frame counts, whose running sum gives the joins and their titles. Any line
 * outside the expected layout yields an empty list rather than a partial one. SpliceChapters then
 * shifts the joins into the player's timeline.
 */
#include "programs/mpc/splices.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/tickrate.h"

namespace mpc {

namespace {

// A script number: an optional minus and digits, within signed 32 bits.
std::optional<long long> Number(std::string_view s)
{
    // from_chars stops at the first character that does not fit, so the end pointer is compared
    // too: "12a" and an empty string both give nullopt.
    int32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Removes the prefix only when it matches; on failure `s` is unchanged, so callers can try one
// alternative after another.
bool Consume(std::string_view& s, std::string_view prefix)
{
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// "length=L, fps=<TickRate>)" at the start of the rest of a source line: L.
std::optional<long long> SourceLength(std::string_view rest)
{
    if (!Consume(rest, "AudioDub(BlankClip(length=")) return std::nullopt;
    static const std::string rate = ", fps=" + std::to_string(TickRate) + ")";
    // Searching for the whole rate text makes a source at any other rate fail here, since its
    // length would not be in ticks.
    const size_t comma = rest.find(rate);
    if (comma == std::string_view::npos) return std::nullopt;
    return Number(rest.substr(0, comma));
}

struct Piece {
    bool uncut = false;
    long long frames = 0;
};

// Frames of Trim(clip, first, last) on a clip of `frames` frames, as the engine counts them.
long long TrimFrames(long long frames, long long first, long long last)
{
    // On 100 frames, Trim 10, 0 ends at frame 99 and gives 90; 10, -5 is a count of five and ends
    // at 14; 10, 5 is raised to 10 and gives 1.
    const long long f = std::clamp<long long>(first, 0, std::max<long long>(frames - 1, 0));
    long long l = last;
    if (l == 0)
        l = frames - 1;
    else if (l < 0)
        l = f + (-l) - 1;
    // The inner max keeps the upper bound from falling below f, which std::clamp does not allow.
    // The result is therefore at least 1, even for an empty clip.
    l = std::clamp<long long>(l, f, std::max(frames - 1, f));
    return l - f + 1;
}

}  // namespace

std::vector<Splice> MergeScriptSplices(const std::string& text)
{
    std::optional<long long> cutFrames, uncutFrames;
    struct Call {
        bool uncut;
        long long first, last;
    };
    std::vector<Call> calls;
    bool ended = false;  // the final AudioDub line was seen

    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // Only comments and empty lines may follow the final AudioDub line.
        if (ended) return {};
        std::string_view rest = line;
        if (Consume(rest, "cut=")) {
            // A second definition is refused, as is a length that cannot be read; the assignment
            // inside the condition stores the length.
            if (cutFrames || !(cutFrames = SourceLength(rest))) return {};
        } else if (Consume(rest, "uncut=")) {
            if (uncutFrames || !(uncutFrames = SourceLength(rest))) return {};
        } else if (Consume(rest, "clip=")) {
            // A crossfaded join names the piece's Trim first; the fade's own arguments after it
            // do not move the join.
            const bool faded = Consume(rest, "FadeSplice(clip, ");
            // The first clip line must be a bare Trim and each later one must extend `clip`; a
            // mix-up would drop or invent earlier pieces.
            if (faded || Consume(rest, "clip+")) {
                if (calls.empty()) return {};
            } else if (!calls.empty()) {
                return {};
            }
            if (faded) {
                const size_t close = rest.find(')');
                // The first ')' closes the Trim, as its arguments are plain numbers. Cutting there
                // leaves the same form as an uncrossfaded line for the checks below.
                if (close == std::string_view::npos || rest.substr(close + 1, 2) != ", " || rest.back() != ')') return {};
                rest = rest.substr(0, close + 1);
            }
            if (!Consume(rest, "Trim(") || rest.empty() || rest.back() != ')') return {};
            rest.remove_suffix(1);
            Call call{};
            if (Consume(rest, "uncut, "))
                call.uncut = true;
            else if (!Consume(rest, "cut, "))
                return {};
            const size_t comma = rest.find(", ");
            if (comma == std::string_view::npos) return {};
            const auto first = Number(rest.substr(0, comma));
            const auto last = Number(rest.substr(comma + 2));
            if (!first || !last) return {};
            call.first = *first;
            call.last = *last;
            calls.push_back(call);
        } else if (Consume(rest, "AudioDub(") && rest.size() >= 7 && rest.substr(rest.size() - 7) == ", clip)") {
            ended = true;
        } else {
            return {};
        }
    }
    // The lengths are needed before any piece can be counted, so the calls wait until the whole
    // text is read.
    if (!cutFrames || !uncutFrames || calls.empty() || !ended) return {};

    std::vector<Piece> pieces;
    for (const Call& c : calls) {
        // Two neighbouring pieces from one track would break the alternation on which the titles
        // rest.
        if (!pieces.empty() && pieces.back().uncut == c.uncut) return {};
        pieces.push_back({c.uncut, TrimFrames(c.uncut ? *uncutFrames : *cutFrames, c.first, c.last)});
    }

    std::vector<Splice> splices;
    long long tick = 0;
    int entry = 2;  // an uncut piece after the first piece belongs to the second entry on
    for (size_t i = 1; i < pieces.size(); ++i) {
        tick += pieces[i - 1].frames;
        Splice s;
        s.tick = tick;
        s.seconds = double(tick) / double(TickRate);
        // For uncut, cut, uncut, cut, uncut the titles are "Eintrag 1", "Eintrag 2", "Eintrag 2,
        // Ende" and "Ende der Cut-Fassung". The entry number rises only after an entry's end.
        if (i == 1 && pieces[0].uncut) {
            s.title = "Eintrag 1";
        } else if (pieces[i].uncut && i + 1 == pieces.size()) {
            s.title = "Ende der Cut-Fassung";
        } else if (pieces[i].uncut) {
            s.title = "Eintrag " + std::to_string(entry);
        } else {
            s.title = "Eintrag " + std::to_string(entry) + ", Ende";
            ++entry;
        }
        splices.push_back(std::move(s));
    }
    return splices;
}

std::vector<Chapter> SpliceChapters(const std::vector<Splice>& splices, double lead, double origin)
{
    std::vector<Chapter> chapters;
    chapters.reserve(splices.size());
    // The clamp comes before the shift, so no chapter precedes the track's first sample: a splice
    // at 1 s with lead 2 and origin 0.5 gives 0.5.
    for (const Splice& s : splices) chapters.push_back({std::max(s.seconds - lead, 0.0) + origin, s.title});
    return chapters;
}

}  // namespace mpc
