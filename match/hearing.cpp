/*
 * Lets the sound judge each proposed entry and folds its verdict into the confidence the pictures
 * gave, matching verdicts to entries by position.
 */
#include "match/hearing.h"

#include <algorithm>
#include <cmath>

namespace fw::match {

double WithWitness(double pictures, const WitnessVerdict& v)
{
    const double p = std::clamp(pictures, 0.0, 1.0), w = std::clamp(v.confidence, 0.0, 1.0);
    double out = p;
    if (v.kind == WitnessVerdict::Agrees) out = p + (1.0 - p) * w / 2.0;
    // Even a witness confidence of 0 halves the value here, while full agreement above closes only
    // half the gap to 1.
    if (v.kind == WitnessVerdict::Disagrees) out = p * (1.0 - w) / 2.0;
    return std::nearbyint(out * 100.0) / 100.0;
}

ListWitness HearProposal(VideoProposal& run, const std::string& cutWav, const std::string& uncutWav,
                         const std::atomic<bool>* cancel)
{
    CutList list;
    for (const ProposedEntry& e : run.proposal.entries) list.append(e.cut, e.cutSync, e.uncutSync);
    ListWitness heard = WitnessCutList(cutWav, uncutWav, list, WitnessRates{run.cutFps, run.uncutFps}, {}, cancel);
    // Checked before anything is written, so the entries are updated all together or not at all.
    if (heard.status != ListWitness::Ok || heard.verdicts.size() != run.proposal.entries.size()) return heard;
    for (size_t k = 0; k < heard.verdicts.size(); ++k)
        run.proposal.entries[k].confidence = WithWitness(run.proposal.entries[k].confidence, heard.verdicts[k]);
    run.heard = heard.verdicts;
    return heard;
}

}  // namespace fw::match
