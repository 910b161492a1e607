#include "match/soundlook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/match/dubmedia.h"

namespace {

using namespace fw::match;
using fwtest::match::DubCase;
using fwtest::match::DubKind;

// The true entries of a pair (cut frame i shows uncut frame m[i], -1 for material only the
// cut version has), each synced on its first frame.
std::vector<ProposedEntry> TrueEntries(const std::vector<int>& m)
{
    std::vector<ProposedEntry> entries;
    for (int i = 0; i < int(m.size()); ++i) {
        if (m[size_t(i)] < 0) continue;
        const int d = m[size_t(i)] - i;
        if (!entries.empty() && entries.back().uncutSync - entries.back().cutSync == d) continue;
        const int missing = entries.empty() ? 0 : d - (entries.back().uncutSync - entries.back().cutSync);
        entries.push_back({entries.empty() ? 1 : i + 1, i + 1, i + 1 + d, missing, 1.0});
    }
    return entries;
}

// A cut the pictures put too early or too late, its range open: the frames between the
// pictures' place and the true one heard at the other entry's offset. Where the sound puts
// the cut back, what those frames heard is explained and goes with the range; a warning left
// there would send the user looking for material nobody misses.
TEST(ListenCloser, ACutPutBackTakesTheWarningsOfTheFramesItCrossed)
{
    int putBack = 0;
    for (const DubCase& c : fwtest::match::DubCases()) {
        if (c.kind == DubKind::Unshared) continue;
        SCOPED_TRACE(fwtest::match::DubCaseName(c));
        const fwtest::match::DubPairFiles f = fwtest::match::DubPair(c);
        ASSERT_FALSE(HasFatalFailure());
        std::string error;
        std::unique_ptr<WitnessTrack> cut = WitnessTrack::Open(f.cutWav, error), uncut = WitnessTrack::Open(f.uncutWav, error);
        ASSERT_TRUE(cut && uncut) << error;
        const std::vector<ProposedEntry> truth = TrueEntries(f.cutToUncut);
        const int nc = int(f.cutToUncut.size());
        const int nu = *std::max_element(f.cutToUncut.begin(), f.cutToUncut.end()) + 1;
        for (size_t k = 1; k < truth.size(); ++k) {
            const int x = truth[k].cut;  // 1-based
            const int prev = truth[k - 1].cut, next = k + 1 < truth.size() ? truth[k + 1].cut : nc + 1;
            if (x - prev < 100 || next - x < 100) continue;
            const int d0 = truth[k - 1].uncutSync - truth[k - 1].cutSync, d1 = truth[k].uncutSync - truth[k].cutSync;
            for (const int shift : {-35, 35}) {
                Proposal p;
                p.entries = truth;
                ProposedEntry& e = p.entries[k];
                e.cut = x + shift;
                e.cutSync = x + 45;
                e.uncutSync = e.cutSync + d1;
                p.warnings.push_back({ProposalWarning::UnsureCut, x - 35, x + 35, 71});
                // The crossed frames' own sound: the previous entry's offset before the true
                // cut, the next one's after it.
                p.warnings.push_back(shift < 0 ? ProposalWarning{ProposalWarning::SoundContradicts, x - 34, x - 20, d0 - d1}
                                               : ProposalWarning{ProposalWarning::SoundContradicts, x + 5, x + 25, d1 - d0});
                std::sort(p.warnings.begin(), p.warnings.end(),
                          [](const ProposalWarning& a, const ProposalWarning& b) { return a.first < b.first; });
                const Proposal out = ListenCloser(p, *cut, *uncut, WitnessRates{25.0, 24000.0 / 1001.0}, nc, nu);
                ASSERT_EQ(out.entries.size(), truth.size()) << "cut " << x << " from " << x + shift;
                if (std::abs(out.entries[k].cut - x) > 1) continue;
                ++putBack;
                for (const ProposalWarning& w : out.warnings)
                    EXPECT_NE(w.kind, ProposalWarning::SoundContradicts)
                        << "cut " << x << " put back from " << x + shift << ": frames " << w.first << "-" << w.last;
            }
        }
    }
    EXPECT_GT(putBack, 0);
    std::printf("cuts put back: %d\n", putBack);
}

}  // namespace
