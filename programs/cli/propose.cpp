// framewright-cli propose: the whole cut list from the two videos' pictures.
#include <QFileInfo>
#include <QString>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>
#include <system_error>

#include "editor/cutlist.h"
#include "editor/cutlistfile.h"
#include "editor/filelayer.h"
#include "match/align.h"
#include "match/hearing.h"
#include "match/propose.h"
#include "match/trackfit.h"
#include "match/witness_audio.h"
#include "programs/cli/commands.h"
#include "programs/cli/core_cli.h"
#include "programs/cli/inputfile.h"
#include "programs/cli/progress.h"

namespace {

using fw::match::ProposalWarning;

// Returns the exit status 2, so a caller can print the problem and leave in one statement.
int ProposeUsage(const std::string& message)
{
    std::cerr << "framewright-cli: propose: " << message << "\n";
    PrintUsage(std::cerr);
    return 2;
}

// std::to_chars ignores the locale, so the decimal separator stays a point: 0.875 prints two
// decimals. A value too long for the buffer, such as 1e40, yields "?".
std::string Fixed2(double v)
{
    char buf[32];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("?");
}

// Compares by canonical path, which sees through symbolic links, when both files exist. Qt gives
// an empty canonical path for a missing file, so two missing files would look equal; a missing
// one, such as an output still to be written, is therefore compared by absolute path.
bool SameFile(const std::string& a, const std::string& b)
{
    const QFileInfo fa(QString::fromLocal8Bit(a.c_str())), fb(QString::fromLocal8Bit(b.c_str()));
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

// Prints a warning for each WAV that does not run as long as its video at the rate the
// proposal heard it at (a track slowed down or sped up against its video); false after any.
bool TracksFitVideos(const std::string& cutWav, const std::string& uncutWav, const fw::match::VideoProposal& run,
                     bool cutFpsGiven)
{
    // Keeps going after a misfit so that both tracks get their warning, the cut one first.
    bool fits = true;
    for (const bool cut : {true, false}) {
        std::string error;
        const auto track = fw::match::WitnessTrack::Open(cut ? cutWav : uncutWav, error);
        if (!track) continue;  // heard already; a file gone since is no question of its length
        const double fps = cut ? run.cutFps : run.uncutFps;
        const fw::match::TrackFit fit =
            fw::match::JudgeTrackFit(double(track->frames()) / track->rate(), cut ? run.cutFrames : run.uncutFrames,
                                     fps, cut && cutFpsGiven ? 0.0 : fps);
        if (fit.fits) continue;
        fits = false;
        // propose takes no uncut rate; the merge and verify do.
        std::cerr << "warning: " << fw::match::TrackFitText(fit, cut ? "cut" : "uncut")
                  << (!cut && fit.suggestedFps > 0.0 ? " to script and verify" : "") << "\n";
    }
    return fits;
}

}  // namespace

// The entries go to standard output, the rest to standard error. Status 2 means bad arguments, an
// unusable input or a failed run; 1 means the two videos are one file, nothing in common, a list
// not saved or printed, or warnings about unplaced material or a track's length. In that last case
// the list has still been printed and saved.
int CmdPropose(const Args& args)
{
    std::optional<std::string> cutVideo, uncutVideo, output, cutAudio, uncutAudio;
    std::optional<double> cutFps;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt != "--cut-video" && opt != "--uncut-video" && opt != "--cut-fps" && opt != "-o" &&
            opt != "--cut-audio" && opt != "--uncut-audio")
            return ProposeUsage("unknown argument \"" + opt + "\"");
        // Tested after the name, so a stray last argument is reported as unknown and not as
        // lacking a value.
        if (i + 1 >= args.size()) return ProposeUsage(opt + " needs a value");
        const std::string& value = args[++i];
        if (opt == "--cut-video") {
            cutVideo = value;
        } else if (opt == "--uncut-video") {
            uncutVideo = value;
        } else if (opt == "-o") {
            output = value;
        } else if (opt == "--cut-audio") {
            cutAudio = value;
        } else if (opt == "--uncut-audio") {
            uncutAudio = value;
        } else {
            double fps = 0.0;
            if (!ParseFilmFps(value, fps))
                return ProposeUsage("--cut-fps needs " + FpsRangeText() + ", not \"" + value + "\"");
            cutFps = fps;
        }
    }
    if (!cutVideo || !uncutVideo) return ProposeUsage("--cut-video and --uncut-video are needed");
    // From here on cutAudio having a value implies that uncutAudio has one too; the later steps
    // test the first and dereference both.
    if (cutAudio.has_value() != uncutAudio.has_value())
        return ProposeUsage("--cut-audio and --uncut-audio go together");
    for (const auto& [opt, input] : {std::pair{"--cut-video", &cutVideo}, std::pair{"--uncut-video", &uncutVideo},
                                     std::pair{"--cut-audio", &cutAudio}, std::pair{"--uncut-audio", &uncutAudio}})
        if (*input)
            if (const std::string problem = NotRegularFile(**input); !problem.empty()) {
                std::cerr << "framewright-cli: propose: " << opt << " \"" << **input << "\" " << problem << "\n";
                return 2;
            }
    // Saving the list would replace an input given again as the output, so each given input is
    // compared before the long run starts.
    for (const std::optional<std::string>* input : {&cutVideo, &uncutVideo, &cutAudio, &uncutAudio})
        if (output && *input && SameFile(*output, **input))
            return ProposeUsage("the output \"" + *output + "\" is one of the inputs");
    if (SameFileOnDisk(*cutVideo, *uncutVideo)) {
        std::cerr << "framewright-cli: propose: \"" << *cutVideo << "\" and \"" << *uncutVideo
                  << "\" are the same file; give the cut and the uncut version of the film\n";
        return 1;
    }

    // With the two tracks the sound leads and the pictures decide each change's frame.
    const fw::match::SoundTracks sound{cutAudio.value_or(""), uncutAudio.value_or("")};
    fw::match::VideoProposal run;
    {
        // The inner scope ends the progress line: the destructor writes the newline before the
        // error or the summary below is printed.
        cli::Progress progress("propose");
        // 0.0 stands for no --cut-fps given. The callback gets thousandths and Progress wants
        // percent, so 425 becomes 42.
        run = fw::match::ProposeCutsForVideos(*cutVideo, *uncutVideo, cutFps.value_or(0.0), sound,
                                              [&progress](int perMille) { progress(perMille / 10); });
    }
    if (run.status != fw::match::VideoProposal::Ok) {
        std::cerr << "framewright-cli: propose: " << run.error << "\n";
        return 2;
    }
    // The sound the two tracks share raises or lowers each entry's confidence.
    std::vector<fw::match::WitnessVerdict> heard;
    // Without tracks heard stays empty, and the size test in the loop below then leaves the sound
    // text out of the lines.
    if (cutAudio) {
        const fw::match::ListWitness w = fw::match::HearProposal(run, *cutAudio, *uncutAudio);
        if (w.status != fw::match::ListWitness::Ok) {
            std::cerr << "framewright-cli: propose: " << w.error << "\n";
            return 2;
        }
        heard = w.verdicts;
    }
    std::cerr << "cut video: " << run.cutFrames << " frames" << (run.cutFromCache ? " (fingerprints from the cache)" : "")
              << "\n";
    std::cerr << "uncut video: " << run.uncutFrames << " frames"
              << (run.uncutFromCache ? " (fingerprints from the cache)" : "") << "\n";
    if (const std::string use = fw::match::SoundUseText(run); !use.empty()) std::cerr << use << "\n";
    const fw::match::Proposal& proposal = run.proposal;
    CutList list;
    for (const fw::match::ProposedEntry& e : proposal.entries) {
        list.append(e.cut, e.cutSync, e.uncutSync);
        // The caption is made from the entry as the list holds it, read back right after the
        // append.
        std::string line = CutCaption(list.at(list.count() - 1)).toStdString();
        // An entry at cut frame 1 with nothing missing only sets the start offset. With CutSync 11
        // and UncutSync 59 the line says the uncut version is 59 - 11 = 48 frames ahead.
        if (e.cut == 1 && e.missingFrames == 0)
            line += "  start: uncut is " + std::to_string(e.uncutSync - e.cutSync) + " frames ahead";
        else
            line += "  missing " + std::to_string(e.missingFrames) + " frames (" + fw::match::SecondsText(e.missingFrames, run.uncutFps) +
                    " s)";
        line += ", confidence " + Fixed2(e.confidence);
        // Verdicts pair with entries by position. The count already includes the entry just
        // appended, so its verdict is at count - 1.
        if (size_t(list.count()) <= heard.size()) line += ", sound: " + fw::match::WitnessText(heard[size_t(list.count() - 1)]);
        std::cout << line << "\n";
    }

    bool unmatched = false;
    for (const ProposalWarning& w : proposal.warnings) {
        // One warning that leaves material unplaced is enough for exit status 1; the others are
        // still printed.
        unmatched = unmatched || fw::match::LeavesMaterialUnplaced(w);
        std::cerr << fw::match::WarningText(w, run.cutFps) << "\n";
    }
    // Runs before the test for an empty proposal, so a track of the wrong length is reported even
    // when no list comes out.
    const bool misfit = cutAudio && !TracksFitVideos(*cutAudio, *uncutAudio, run, cutFps.has_value());
    // Leaves before the save, so a file already at the output path keeps its content.
    if (proposal.entries.empty()) {
        std::cerr << "framewright-cli: propose: the two videos have no pictures in common; no list written\n";
        return 1;
    }
    if (output) {
        try {
            SaveCutList(QString::fromLocal8Bit(output->c_str()), list);
        } catch (const EFwError& e) {
            std::cerr << e.message().toStdString() << "\n";
            return 1;
        }
    }
    // Buffered output can fail as late as the flush, for instance on a full disk; the entries are
    // the result, so that counts as failure.
    if (!std::cout.flush()) return 1;
    return unmatched || misfit ? 1 : 0;
}
