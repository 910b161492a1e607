// The audio witness on files: reads, for each entry of a cut list, only the seconds of the
// two WAV files the witness needs (match/witness.h), as mono, through the engine's WAVSource
// (any sample type and channel count it reads; the channels are averaged). The command line's
// verify and the editor both run WitnessCutList, so they judge the same.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "editor/cutlist.h"
#include "match/witness.h"

namespace fw::match {

// One sound file opened for excerpts. Used from one thread at a time.
class WitnessTrack {
public:
    // nullptr when the file cannot be opened or holds no audio; `error` then says why,
    // naming the file.
    static std::unique_ptr<WitnessTrack> Open(const std::string& path, std::string& error);
    // The same with the failure's kind (base/error.h) in `failure`.
    static std::unique_ptr<WitnessTrack> Open(const std::string& path, std::optional<fw::Error>& failure);
    ~WitnessTrack();
    WitnessTrack(const WitnessTrack&) = delete;
    WitnessTrack& operator=(const WitnessTrack&) = delete;

    int rate() const;
    int64_t frames() const;  // sample frames of the file

    // Seconds [from, to) of the file as mono samples, in `samples` (replaced); the excerpt
    // points into it. The sample frames from floor(from × rate) to ceil(to × rate); what lies
    // outside the file is silence. Nothing for to <= from. Throws std::runtime_error (the
    // engine's error, naming the file) when the file cannot be read.
    TrackExcerpt Read(double from, double to, std::vector<float>& samples);

private:
    struct Impl;
    explicit WitnessTrack(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct ListWitness {
    enum Status { Ok, Cancelled, Failed } status = Failed;
    std::string error;                     // with Failed: what went wrong, naming the file
    std::vector<WitnessVerdict> verdicts;  // with Ok: one per entry, in the list's order
};

// Called after each entry with how many of `total` are done, on the calling thread.
using WitnessProgress = std::function<void(int done, int total)>;

// The verdict on every entry of `list`, in the list's order; each entry's stretch ends at the
// Cut of the entry after it in the list, as in the merge script. Reads about 20 s of each
// file per entry, whatever the files' length. `cancel`, when given, may be set from any
// thread; the run then ends after the current entry with Cancelled. Blocking, no widgets:
// the editor runs it on a worker thread.
ListWitness WitnessCutList(const std::string& cutWav, const std::string& uncutWav, const CutList& list,
                           const WitnessRates& rates, const WitnessProgress& progress = {},
                           const std::atomic<bool>* cancel = nullptr);

}  // namespace fw::match
