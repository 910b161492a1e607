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
#include "programs/cli/commands.h"
#include "programs/cli/core_cli.h"

namespace {

using fw::match::ProposalWarning;

int ProposeUsage(const std::string& message)
{
    std::cerr << "framewright-cli: propose: " << message << "\n";
    PrintUsage(std::cerr);
    return 2;
}

std::string Fixed2(double v)
{
    char buf[32];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("?");
}

bool SameFile(const std::string& a, const std::string& b)
{
    const QFileInfo fa(QString::fromLocal8Bit(a.c_str())), fb(QString::fromLocal8Bit(b.c_str()));
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

}  // namespace

int CmdPropose(const Args& args)
{
    std::optional<std::string> cutVideo, uncutVideo, output, cutAudio, uncutAudio;
    std::optional<double> cutFps;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt != "--cut-video" && opt != "--uncut-video" && opt != "--cut-fps" && opt != "-o" &&
            opt != "--cut-audio" && opt != "--uncut-audio")
            return ProposeUsage("unknown argument \"" + opt + "\"");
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
            if (!ParseFps(value, fps)) return ProposeUsage("--cut-fps needs a positive frame rate, not \"" + value + "\"");
            cutFps = fps;
        }
    }
    if (!cutVideo || !uncutVideo) return ProposeUsage("--cut-video and --uncut-video are needed");
    if (cutAudio.has_value() != uncutAudio.has_value())
        return ProposeUsage("--cut-audio and --uncut-audio go together");
    for (const std::optional<std::string>* input : {&cutVideo, &uncutVideo, &cutAudio, &uncutAudio})
        if (output && *input && SameFile(*output, **input))
            return ProposeUsage("the output \"" + *output + "\" is one of the inputs");

    fw::match::VideoProposal run = fw::match::ProposeCutsForVideos(*cutVideo, *uncutVideo, cutFps.value_or(0.0));
    if (run.status != fw::match::VideoProposal::Ok) {
        std::cerr << "framewright-cli: propose: " << run.error << "\n";
        return 2;
    }
    // The sound the two tracks share raises or lowers each entry's confidence.
    std::vector<fw::match::WitnessVerdict> heard;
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
    const fw::match::Proposal& proposal = run.proposal;
    CutList list;
    for (const fw::match::ProposedEntry& e : proposal.entries) {
        list.append(e.cut, e.cutSync, e.uncutSync);
        std::string line = CutCaption(list.at(list.count() - 1)).toStdString();
        if (e.cut == 1 && e.missingFrames == 0)
            line += "  start: uncut is " + std::to_string(e.uncutSync - e.cutSync) + " frames ahead";
        else
            line += "  missing " + std::to_string(e.missingFrames) + " frames (" + fw::match::SecondsText(e.missingFrames, run.uncutFps) +
                    " s)";
        line += ", confidence " + Fixed2(e.confidence);
        if (size_t(list.count()) <= heard.size()) line += ", sound: " + fw::match::WitnessText(heard[size_t(list.count() - 1)]);
        std::cout << line << "\n";
    }

    bool unmatched = false;
    for (const ProposalWarning& w : proposal.warnings) {
        unmatched = unmatched || fw::match::LeavesMaterialUnplaced(w);
        std::cerr << fw::match::WarningText(w, run.cutFps) << "\n";
    }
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
    if (!std::cout.flush()) return 1;
    return unmatched ? 1 : 0;
}
