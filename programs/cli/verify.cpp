// framewright-cli verify: the audio witness's verdict on every entry of a cut list.
#include <QString>
#include <QStringList>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>

#include "editor/cutlist.h"
#include "editor/cutlistfile.h"
#include "editor/filelayer.h"
#include "editor/mergescript.h"
#include "match/witness.h"
#include "match/witness_audio.h"
#include "media/tvideo.h"
#include "media/videoinfo.h"
#include "programs/cli/commands.h"
#include "programs/cli/core_cli.h"

namespace {

int VerifyUsage(const std::string& message)
{
    std::cerr << "framewright-cli: verify: " << message << "\n";
    PrintUsage(std::cerr);
    return 2;
}

QString FromArg(const std::string& s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); }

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
            if (!ParseFps(value, fps)) return VerifyUsage(opt + " needs a positive frame rate, not \"" + value + "\"");
            (opt == "--cut-fps" ? cutFps : uncutFps) = fps;
        }
    }
    if (!cutAudio || !uncutAudio || !cuts) return VerifyUsage("--cut-audio, --uncut-audio and --cuts are needed");
    if (!cutFps && !cutVideo) return VerifyUsage("the cut rate is needed: --cut-fps or --cut-video");
    if (!uncutFps && !uncutVideo) return VerifyUsage("the uncut rate is needed: --uncut-fps or --uncut-video");

    // A given rate wins; a missing one is probed from the video, as script does.
    QStringList memo;
    for (auto [side, fps, video] : {std::tuple{"cut", &cutFps, &cutVideo}, std::tuple{"uncut", &uncutFps, &uncutVideo}}) {
        if (*fps) continue;
        TVideo rec;
        if (!ReadVideoInfo(FromArg(**video), memo, rec)) {
            std::cerr << "framewright-cli: verify: cannot probe \"" << **video << "\" for its frame rate; give it with --"
                      << side << "-fps\n";
            return 2;
        }
        *fps = rec.Fps;
    }
    if (!ValidTimeBase(*cutFps) || !ValidTimeBase(*uncutFps))
        return VerifyUsage("a frame rate rounded to thousandths must not be 0");

    CutList list;
    try {
        LoadCutList(FromArg(*cuts), list);
    } catch (const EFwError& e) {
        std::cerr << e.message().toLocal8Bit().constData() << "\n";
        return 2;
    }

    const fw::match::WitnessRates rates{*cutFps, *uncutFps};
    const fw::match::ListWitness run = fw::match::WitnessCutList(*cutAudio, *uncutAudio, list, rates);
    if (run.status != fw::match::ListWitness::Ok) {
        std::cerr << "framewright-cli: verify: " << run.error << "\n";
        return 2;
    }
    bool disagrees = false;
    for (int i = 0; i < list.count(); ++i) {
        const fw::match::WitnessVerdict& v = run.verdicts[size_t(i)];
        disagrees = disagrees || v.kind == fw::match::WitnessVerdict::Disagrees;
        std::cout << CutCaption(list.at(i)).toLocal8Bit().constData() << "  " << fw::match::WitnessText(v) << "\n";
    }
    if (!std::cout.flush()) return 2;
    return disagrees ? 1 : 0;
}
