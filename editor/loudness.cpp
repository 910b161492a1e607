/*
 * Measures how loud the cut and the uncut WAV are over the picture time they share, turns the
 * difference into one gain for the uncut track, and can write the merge script with it.
 * MatchLoudness turns the pieces from PlanMerge into sample spans, and Feed reads these into two
 * libebur128 states and one peak value, which must be complete before the loudness is queried.
 * Measuring failures travel as an enum in the returned record, which the text functions word in
 * English or German; EFwError from planning or writing passes through.
 */
#include "editor/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "avs/core/value.h"
#include "avs/filters/audio_filters.h"

namespace {

// ebur128_destroy wants the address of the pointer and sets it to null, so it gets the deleter's
// own by-value copy.
struct FreeState {
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
using State = std::unique_ptr<ebur128_state, FreeState>;

// The sample a tick of the script's time base starts at.
int64_t SampleAt(int64_t tick, int rate) { return tick * rate / TickRate; }

// One stretch of a track that the measurement reads: samples [from, to), into `state` (the
// loudness beside the cut pieces) or, without one, only for the peak of the inserted pieces.
struct Span {
    // Index into the tracks array: 0 is the cut track, 1 the uncut one.
    int track;
    int64_t from, to;
    ebur128_state* state;
};

// Reads every span in blocks: the loudness into its state, the largest magnitude of the spans
// without one into `peak`. Whole percents of all samples to `progress`. False when cancelled.
bool Feed(const avs::PClip (&tracks)[2], const std::vector<Span>& spans, double* peak,
          const std::function<void(int)>& progress, const std::atomic<bool>* cancel)
{
    int64_t total = 0, done = 0;
    for (const Span& s : spans) total += s.to - s.from;
    // -1 is no possible percentage, so the first tell() reports at once; with no samples to read
    // it reports 100.
    int shown = -1;
    auto tell = [&] {
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (progress && percent != shown) progress(percent);
        shown = percent;
    };
    tell();
    constexpr int64_t kBlock = 1 << 16;
    std::vector<float> buf;
    for (const Span& s : spans) {
        const avs::PClip& clip = tracks[s.track];
        const int ch = clip->GetVideoInfo().nchannels;
        buf.resize(size_t(kBlock * ch));
        for (int64_t at = s.from; at < s.to; at += kBlock) {
            // Polled once per block, before the read. A request that arrives during the last block
            // goes unnoticed and the measurement completes.
            if (cancel && cancel->load()) return false;
            const int64_t n = std::min(kBlock, s.to - at);
            clip->GetAudio(buf.data(), at, n);
            // Spans with the same state run on as one programme, so each track gets a single
            // loudness. The count is in sample frames, whereas the peak loop walks n * ch
            // interleaved values and so covers every channel.
            if (s.state) ebur128_add_frames_float(s.state, buf.data(), size_t(n));
            else
                for (int64_t i = 0; i < n * ch; ++i) *peak = std::max(*peak, double(std::fabs(buf[size_t(i)])));
            done += n;
            tell();
        }
    }
    return true;
}

}  // namespace

LoudnessMatch MatchLoudness(const TVideo& cut, const TVideo& uncut, CutList& list,
                            const std::function<void(int)>& progress, const std::atomic<bool>* cancel)
{
    LoudnessMatch m;
    const MergePlan plan = PlanMerge(cut, uncut, list);
    avs::PClip tracks[2];
    try {
        tracks[0] = avs::MakeConvertToFloat(avs::MakeWavSource(cut.AudioFile.toStdString()));
        tracks[1] = avs::MakeConvertToFloat(avs::MakeWavSource(uncut.AudioFile.toStdString()));
    } catch (const avs::Error& e) {
        m.failure = LoudnessMatch::Unreadable;
        m.detail = QString::fromStdString(e.what());
        return m;
    }
    const avs::VideoInfo& a = tracks[0]->GetVideoInfo();
    const avs::VideoInfo& b = tracks[1]->GetVideoInfo();
    // One rate serves the tick conversion of both tracks below, so it must agree before a span is
    // built. Sample widths may differ, since both tracks are float by now.
    if (a.audio_samples_per_second != b.audio_samples_per_second || a.nchannels != b.nchannels) {
        m.failure = LoudnessMatch::FormatsDiffer;
        return m;
    }
    const int rate = a.audio_samples_per_second;
    const int mode = EBUR128_MODE_I;
    State states[2] = {State(ebur128_init(unsigned(a.nchannels), unsigned(rate), mode)),
                       State(ebur128_init(unsigned(b.nchannels), unsigned(rate), mode))};
    if (!states[0] || !states[1]) {
        m.failure = LoudnessMatch::Unreadable;
        m.detail = QStringLiteral("libebur128 takes no track of this layout");
        return m;
    }
    double peak = 0.0;
    int64_t shared = 0;
    std::vector<Span> spans;
    for (const MergePiece& p : plan.pieces) {
        const int64_t length = int64_t(p.last) - p.first + 1;
        if (p.uncut) {
            // last is inclusive and spans are half-open, so the end is the sample at which tick
            // last + 1 starts. These spans carry no state: inserted material counts for the peak,
            // not for the loudness.
            spans.push_back({1, SampleAt(p.first, rate), SampleAt(int64_t(p.last) + 1, rate), nullptr});
            continue;
        }
        // Only picture time that both tracks hold counts.
        const int64_t from = std::max<int64_t>({p.first, p.first - p.parallel, 0});
        // The uncut tick is the cut tick plus parallel - first; the bounds keep both at 0 or above
        // and the uncut one below uncutLength. With first -1000, last 8999 and parallel 0 the
        // shift is 1000, so from is 0 and to is 9000, or less if the uncut track ends before tick
        // 10000.
        const int64_t to = std::min<int64_t>(int64_t(p.first) + length, plan.uncutLength - (p.parallel - p.first));
        if (to <= from) continue;
        spans.push_back({0, SampleAt(from, rate), SampleAt(to, rate), states[0].get()});
        const int64_t shift = p.parallel - p.first;
        spans.push_back({1, SampleAt(from + shift, rate), SampleAt(to + shift, rate), states[1].get()});
        shared += to - from;
    }
    if (!Feed(tracks, spans, &peak, progress, cancel)) {
        m.failure = LoudnessMatch::Cancelled;
        return m;
    }
    if (shared <= 0) {
        m.failure = LoudnessMatch::NoSharedTime;
        return m;
    }
    // When every block lies below the gate, libebur128 reports success with minus infinity, so the
    // finiteness test is what catches a silent track.
    if (ebur128_loudness_global(states[0].get(), &m.cutLufs) != EBUR128_SUCCESS ||
        ebur128_loudness_global(states[1].get(), &m.uncutLufs) != EBUR128_SUCCESS || !std::isfinite(m.cutLufs) ||
        !std::isfinite(m.uncutLufs)) {
        m.failure = LoudnessMatch::TooQuiet;
        return m;
    }
    // Positive when the uncut track is the quieter one: -23.1 against -29.1 LUFS gives +6.0 dB.
    // The limit applies to this raw difference, before rounding and lowering.
    double gain = m.cutLufs - m.uncutLufs;
    if (std::fabs(gain) > kMaxGainDb) {
        m.failure = LoudnessMatch::TooFar;
        m.detail = QString::number(gain, 'f', 1);
        return m;
    }
    // The gain as the script writes it; lowered by hundredths until no inserted sample clips.
    gain = std::round(gain * 100.0) / 100.0;
    // The new gain comes straight from the peak: -20 * log10(peak) would bring it to 1.0, and
    // floor takes the hundredth below, for negative values too. Peak 0.8 with gain 6.00 gives
    // about 1.6, so the ceiling 1.938 becomes 1.93 and the peak ends near 0.999. A peak of 0
    // (nothing inserted, or silence) skips this.
    while (peak > 0.0 && peak * std::pow(10.0, gain / 20.0) > 1.0) {
        gain = std::floor((-20.0 * std::log10(peak)) * 100.0) / 100.0;
        m.lowered = true;
    }
    m.gainDb = gain;
    m.peak = peak * std::pow(10.0, gain / 20.0);
    m.ok = true;
    return m;
}

// There is no default case, so a new Failure value yields the empty text until it gets a case here
// and in the German version.
QString LoudnessFailureText(const LoudnessMatch& m)
{
    switch (m.failure) {
    case LoudnessMatch::None: break;
    case LoudnessMatch::Unreadable: return QStringLiteral("loudness: a track cannot be read: ") + m.detail;
    case LoudnessMatch::FormatsDiffer:
        return QStringLiteral("loudness: the two tracks differ in sample rate or channels");
    case LoudnessMatch::NoSharedTime:
        return QStringLiteral("loudness: the two tracks share no picture time to measure it over");
    case LoudnessMatch::TooQuiet: return QStringLiteral("loudness: a track is too quiet to measure (below the R128 gate)");
    case LoudnessMatch::Cancelled: return QStringLiteral("loudness: cancelled");
    case LoudnessMatch::TooFar:
        return QStringLiteral("loudness: the tracks differ by ") + m.detail + QStringLiteral(" dB, more than ") +
               QString::number(kMaxGainDb, 'f', 0) + QStringLiteral(" dB can match");
    }
    return {};
}

// The FormatsDiffer text repeats kFormatMismatch of editor/jobcheck.h word for word, so a change
// of wording has to be made in both places.
QString LoudnessFailureTextGerman(const LoudnessMatch& m)
{
    switch (m.failure) {
    case LoudnessMatch::None: break;
    case LoudnessMatch::Unreadable: return QStringLiteral("Eine Tonspur kann nicht gelesen werden: ") + m.detail;
    case LoudnessMatch::FormatsDiffer: return QStringLiteral("Cut und Uncut Audioformat stimmen nicht überein!");
    case LoudnessMatch::NoSharedTime:
        return QStringLiteral("Die beiden Tonspuren haben keine gemeinsame Bildzeit, an der sich die Lautheit messen ließe.");
    case LoudnessMatch::TooQuiet: return QStringLiteral("Eine der Tonspuren ist zu leise, um ihre Lautheit zu messen.");
    case LoudnessMatch::Cancelled: return QStringLiteral("Die Messung der Lautheit wurde abgebrochen.");
    case LoudnessMatch::TooFar:
        return QStringLiteral("Die Tonspuren sind zu verschieden laut (") + QString(m.detail).replace(QLatin1Char('.'), QLatin1Char(',')) +
               QStringLiteral(" dB), um sie anzugleichen.");
    }
    return {};
}

// Describes a match with ok set; after a failure the gain is still its default 0. QString::number
// writes its own minus sign, so the plus alone is added by hand.
QString LoudnessMatchText(const LoudnessMatch& m)
{
    return QStringLiteral("loudness: cut ") + QString::number(m.cutLufs, 'f', 1) + QStringLiteral(" LUFS, uncut ") +
           QString::number(m.uncutLufs, 'f', 1) + QStringLiteral(" LUFS: the uncut pieces ") +
           (m.gainDb >= 0 ? QStringLiteral("+") : QString()) + QString::number(m.gainDb, 'f', 2) + QStringLiteral(" dB") +
           (m.lowered ? QStringLiteral(" (lowered so that no inserted sample clips)") : QString());
}

QString LoudnessMatchTextGerman(const LoudnessMatch& m)
{
    auto number = [](double v, int decimals) {
        return QString::number(v, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(','));
    };
    return QStringLiteral("Cut ") + number(m.cutLufs, 1) + QStringLiteral(" LUFS, Uncut ") + number(m.uncutLufs, 1) +
           QStringLiteral(" LUFS: Uncut-Stücke ") + (m.gainDb >= 0 ? QStringLiteral("+") : QString()) +
           number(m.gainDb, 2) + QStringLiteral(" dB") +
           (m.lowered ? QStringLiteral(" (gesenkt, damit kein eingefügtes Sample übersteuert)") : QString());
}

LoudnessMatch WriteLevelMatchedScript(const QString& path, const TVideo& cut, const TVideo& uncut, CutList& list,
                                      MergeOptions options, const std::function<void(int)>& progress,
                                      const std::atomic<bool>* cancel)
{
    const LoudnessMatch m = MatchLoudness(cut, uncut, list, progress, cancel);
    if (!m.ok) return m;
    // options is a by-value copy, so the caller's gain stays as it was. MatchLoudness has already
    // rounded to hundredths, so the script's two decimals state the very gain the peak was checked
    // against.
    options.uncutGainDb = m.gainDb;
    WriteMergeScript(path, cut, uncut, list, options);
    return m;
}
