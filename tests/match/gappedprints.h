// Synthetic cut versions of a film's prints and the sound map a clear bed would give for
// them, for the tests of the sound-led finder.
#pragma once

#include <utility>
#include <vector>

#include "match/fingerprint.h"
#include "match/soundled.h"
#include "match/soundmap.h"

namespace fwtest::match {

// Uncut frames [first, end) the cut version lacks, in film order.
using Gaps = std::vector<std::pair<int, int>>;

// The uncut frame each frame of the cut version shows: a film of `frames` frames without the
// frames of each gap.
inline std::vector<int> ShownWithout(int frames, const Gaps& gaps)
{
    std::vector<int> out;
    for (int u = 0; u < frames; ++u) {
        bool gone = false;
        for (const auto& [a, b] : gaps) gone = gone || (u >= a && u < b);
        if (!gone) out.push_back(u);
    }
    return out;
}

// The cut version: the film without the frames of each gap.
inline std::vector<fw::match::FramePrint> Without(const std::vector<fw::match::FramePrint>& film, const Gaps& gaps)
{
    std::vector<fw::match::FramePrint> out;
    for (int u : ShownWithout(int(film.size()), gaps)) out.push_back(film[size_t(u)]);
    return out;
}

// The map the sound gives for those gaps at the rates `times`: a stretch per gap, each change
// heard to the frame.
inline fw::match::SoundMap MapOf(const Gaps& gaps, int cutFrames, const fw::match::FrameTimes& times)
{
    fw::match::SoundMap m;
    m.status = fw::match::SoundMap::Ok;
    int missing = 0, from = 0;
    for (size_t k = 0; k <= gaps.size(); ++k) {
        const int to = k < gaps.size() ? gaps[k].first - missing : cutFrames;
        fw::match::SoundStretch st;
        st.cutFrom = from * times.cutFrame;
        st.cutTo = to * times.cutFrame;
        st.offset = missing * times.uncutFrame;
        st.fromLo = st.fromHi = st.changeLo = st.changeHi = st.cutFrom;
        st.strength = 0.5;
        m.stretches.push_back(st);
        if (k < gaps.size()) missing += gaps[k].second - gaps[k].first;
        from = to;
    }
    m.cutSeconds = cutFrames * times.cutFrame;
    m.covered = 1.0;
    return m;
}

}  // namespace fwtest::match
