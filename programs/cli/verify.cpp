// framewright-cli verify: the audio witness's verdict on every entry of a cut list.
#include <QFile>
#include <QString>
#include <QStringList>
#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "base/reasons.h"
#include "editor/cutlist.h"
#include "editor/cutlistfile.h"
#include "editor/filelayer.h"
#include "frames/videoinfo.h"
#include "match/trackfit.h"
#include "match/witness.h"
#include "match/witness_audio.h"
#include "probe/tvideo.h"
#include "programs/cli/commands.h"
#include "programs/cli/core_cli.h"
#include "programs/cli/inputfile.h"

namespace {

int VerifyUsage(const std::string& message)
{
    std::cerr << "framewright-cli: verify: " << message << "\n";
    PrintUsage(std::cerr);
    return 2;
}

int VerifyError(const std::string& message)
{
    std::cerr << "framewright-cli: verify: " << message << "\n";
    return 2;
}

QString FromArg(const std::string& s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); }

std::string Caption(const TSchnitt& e) { return CutCaption(e).toStdString(); }

// Up to three decimals, no locale: "25", "23.976".
std::string FpsText(double fps)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, fps, std::chars_format::fixed, 3);
    if (ec != std::errc()) return "?";
    std::string s(buf, end);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// One side as the entries are checked against it: its track's length in frames at its rate
// (a partial last frame counts).
struct Side {
    const char* name;
    double fps;
    int64_t frames;
};

int64_t TrackFrames(const fw::match::WitnessTrack& track, double fps)
{
    const double frames = double(track.frames()) * fps / double(track.rate());
    return int64_t(std::ceil(frames - 1e-9));
}

std::string PastEnd(const char* field, int32_t value, const Side& side)
{
    return "its " + std::string(field) + " " + std::to_string(value) + " lies past the end of the " + side.name +
           " track (" + std::to_string(side.frames) + " frames at " + FpsText(side.fps) + " fps)";
}

// What the editor would refuse in the entry at `i`, or that lies outside the tracks; the
// editor's insertion rules (editor/cutlist.h) read for a list in film order: the cut before
// its sync picture, the two sync frames different, and each entry after the one before it
// without overlapping (its Cut not before that entry's CutSync, its UncutSync after that
// entry's). Empty when the entry is sound.
std::string EntryProblem(const CutList& list, int i, const Side& cut, const Side& uncut)
{
    const TSchnitt& e = list.at(i);
    for (const auto& [field, value] :
         {std::pair{"Cut", e.Cut}, std::pair{"CutSync", e.CutSync}, std::pair{"UncutSync", e.UncutSync}})
        if (value < 1) return "its " + std::string(field) + " is " + std::to_string(value) + ", but frames count from 1";
    if (e.Cut >= e.CutSync) return "its Cut is not before its CutSync";
    if (e.CutSync == e.UncutSync) return "its CutSync and UncutSync are equal, which the editor refuses";
    if (e.Cut > cut.frames) return PastEnd("Cut", e.Cut, cut);
    if (e.CutSync > cut.frames) return PastEnd("CutSync", e.CutSync, cut);
    if (e.UncutSync > uncut.frames) return PastEnd("UncutSync", e.UncutSync, uncut);
    if (i == 0) return {};
    const TSchnitt& before = list.at(i - 1);
    if (e.Cut <= before.Cut)
        return "it follows " + Caption(before) + " in the list but not in the film: the entries go in film order";
    if (e.Cut < before.CutSync) return "its Cut lies before the CutSync of the entry before it, " + Caption(before);
    if (e.UncutSync <= before.UncutSync)
        return "its UncutSync is not after the UncutSync of the entry before it, " + Caption(before);
    return {};
}

}  // namespace

int CmdVerify(const Args& args)
{
    std::optional<std::string> cutAudio, uncutAudio, cuts, cutVideo, uncutVideo;
    std::optional<double> cutFps, uncutFps;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt != "--cut-audio" && opt != "--uncut-audio" && opt != "--cuts" && opt != "--cut-fps" &&
            opt != "--uncut-fps" && opt != "--cut-video" && opt != "--uncut-video")
            return VerifyUsage("unknown argument \"" + opt + "\"");
        if (i + 1 >= args.size()) return VerifyUsage(opt + " needs a value");
        const std::string& value = args[++i];
        if (opt == "--cut-audio") cutAudio = value;
        else if (opt == "--uncut-audio") uncutAudio = value;
        else if (opt == "--cuts") cuts = value;
        else if (opt == "--cut-video") cutVideo = value;
        else if (opt == "--uncut-video") uncutVideo = value;
        else {
            double fps = 0.0;
            if (!ParseFilmFps(value, fps)) return VerifyUsage(opt + " needs " + FpsRangeText() + ", not \"" + value + "\"");
            (opt == "--cut-fps" ? cutFps : uncutFps) = fps;
        }
    }
    if (!cutAudio || !uncutAudio || !cuts) return VerifyUsage("--cut-audio, --uncut-audio and --cuts are needed");
    if (!cutFps && !cutVideo) return VerifyUsage("the cut rate is needed: --cut-fps or --cut-video");
    if (!uncutFps && !uncutVideo) return VerifyUsage("the uncut rate is needed: --uncut-fps or --uncut-video");
    // Which one would win is no guess to leave to the program.
    for (const auto& [side, fps, video] : {std::tuple{"cut", cutFps, cutVideo}, std::tuple{"uncut", uncutFps, uncutVideo}})
        if (fps && video)
            return VerifyUsage(std::string("conflicting options: --") + side + "-fps and --" + side +
                               "-video both give the " + side + " rate; give one of them");

    for (const auto& [opt, path] : {std::pair{"--cut-audio", cutAudio}, std::pair{"--uncut-audio", uncutAudio},
                                    std::pair{"--cuts", cuts}, std::pair{"--cut-video", cutVideo},
                                    std::pair{"--uncut-video", uncutVideo}})
        if (path)
            if (const std::string problem = NotRegularFile(*path); !problem.empty())
                return VerifyError(std::string(opt) + " \"" + *path + "\" " + problem);

    // A missing rate is probed from the video, as script does; the frame count is kept for
    // the comparison of the video's length with its track's.
    QStringList memo;
    int64_t cutVideoFrames = 0, uncutVideoFrames = 0;
    for (auto [side, fps, video, frames] : {std::tuple{"cut", &cutFps, &cutVideo, &cutVideoFrames},
                                            std::tuple{"uncut", &uncutFps, &uncutVideo, &uncutVideoFrames}}) {
        if (!*video) continue;
        TVideo rec;
        if (!ReadVideoInfo(FromArg(**video), memo, rec))
            return VerifyError("cannot probe \"" + **video + "\" for its frame rate; give it with --" + side +
                               "-fps in place of --" + side + "-video");
        if (!(rec.Fps >= kMinFps && rec.Fps <= kMaxFps))
            return VerifyError("the frame rate of \"" + **video + "\" (" + FpsText(rec.Fps) + " fps) is not " +
                               FpsRangeText() + "; give the rate with --" + side + "-fps in place of --" + side +
                               "-video");
        *fps = rec.Fps;
        *frames = rec.FrameCount;
    }

    // The editor's loader takes a damaged file for a shorter or empty list; here that would
    // pass as a list the sound has nothing against.
    CutList list;
    {
        QFile file(FromArg(*cuts));
        if (!file.open(QIODevice::ReadOnly))
            return VerifyError(FileOpenErrorText(FromArg(*cuts), FileReasonText(file)).toStdString());
        const QString damage = CutListDamage(file.read(8), file.size());
        if (!damage.isEmpty())
            return VerifyError("the cut list \"" + *cuts + "\" is damaged: " + damage.toStdString());
    }
    try {
        LoadCutList(FromArg(*cuts), list);
    } catch (const EFwError& e) {
        return VerifyError(e.message().toStdString());
    }

    // The tracks' lengths, from their headers: what the entries must lie within, and what
    // the videos' lengths must match.
    Side cutSide{"cut", *cutFps, 0}, uncutSide{"uncut", *uncutFps, 0};
    std::vector<std::string> misfits;
    for (auto [side, wav, video, videoFrames] : {std::tuple{&cutSide, &cutAudio, &cutVideo, cutVideoFrames},
                                                 std::tuple{&uncutSide, &uncutAudio, &uncutVideo, uncutVideoFrames}}) {
        std::string error;
        const std::unique_ptr<fw::match::WitnessTrack> track = fw::match::WitnessTrack::Open(**wav, error);
        if (!track) return VerifyError(error);
        side->frames = TrackFrames(*track, side->fps);
        if (!*video) continue;
        const fw::match::TrackFit fit =
            fw::match::JudgeTrackFit(double(track->frames()) / track->rate(), videoFrames, side->fps, side->fps);
        if (!fit.fits)
            misfits.push_back("warning: " + fw::match::TrackFitText(fit, side->name) +
                              (fit.suggestedFps > 0.0 ? std::string(" in place of --") + side->name + "-video" : ""));
    }
    // Before an entry past the end, which a wrong rate may be the cause of; otherwise the
    // verdicts still come.
    for (const std::string& line : misfits) std::cerr << line << "\n";
    for (int i = 0; i < list.count(); ++i)
        if (const std::string problem = EntryProblem(list, i, cutSide, uncutSide); !problem.empty())
            return VerifyError("the cut list \"" + *cuts + "\" has a bad entry: " + Caption(list.at(i)) + ": " + problem);

    const fw::match::WitnessRates rates{*cutFps, *uncutFps};
    const fw::match::ListWitness run = fw::match::WitnessCutList(*cutAudio, *uncutAudio, list, rates);
    if (run.status != fw::match::ListWitness::Ok) return VerifyError(run.error);
    bool disagrees = false;
    for (int i = 0; i < list.count(); ++i) {
        const fw::match::WitnessVerdict& v = run.verdicts[size_t(i)];
        disagrees = disagrees || v.kind == fw::match::WitnessVerdict::Disagrees;
        std::cout << Caption(list.at(i)) << "  " << fw::match::WitnessText(v) << "\n";
    }
    if (!std::cout.flush()) return 2;
    return disagrees || !misfits.empty() ? 1 : 0;
}
