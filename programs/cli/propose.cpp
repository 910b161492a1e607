// framewright-cli propose: the whole cut list from the two videos' pictures.
#include <QFileInfo>
#include <QString>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "editor/cutlist.h"
#include "editor/cutlistfile.h"
#include "editor/filelayer.h"
#include "match/align.h"
#include "match/videoprints.h"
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

bool ParseRate(const std::string& text, double& out)
{
    auto number = [](const std::string& t, double& v) {
        const char* end = t.data() + t.size();
        const auto [ptr, ec] = std::from_chars(t.data(), end, v);
        return ec == std::errc() && ptr == end && !t.empty() && std::isfinite(v);
    };
    const size_t slash = text.find('/');
    double value = 0.0;
    if (slash == std::string::npos) {
        if (!number(text, value)) return false;
    } else {
        double num = 0.0, den = 0.0;
        if (!number(text.substr(0, slash), num) || !number(text.substr(slash + 1), den) || den == 0.0) return false;
        value = num / den;
    }
    if (!std::isfinite(value) || value <= 0.0) return false;
    out = value;
    return true;
}

// Seconds with three decimals, independent of any locale.
std::string Seconds(int64_t frames, double fps)
{
    char buf[64];
    const double s = fps > 0.0 ? double(frames) / fps : 0.0;
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed, 3);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("?");
}

std::string Fixed2(double v)
{
    char buf[32];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("?");
}

std::string Range(const ProposalWarning& w)
{
    return w.first == w.last ? std::to_string(w.first) : std::to_string(w.first) + "-" + std::to_string(w.last);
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
    std::optional<std::string> cutVideo, uncutVideo, output;
    std::optional<double> cutFps;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt != "--cut-video" && opt != "--uncut-video" && opt != "--cut-fps" && opt != "-o")
            return ProposeUsage("unknown argument \"" + opt + "\"");
        if (i + 1 >= args.size()) return ProposeUsage(opt + " needs a value");
        const std::string& value = args[++i];
        if (opt == "--cut-video") {
            cutVideo = value;
        } else if (opt == "--uncut-video") {
            uncutVideo = value;
        } else if (opt == "-o") {
            output = value;
        } else {
            double fps = 0.0;
            if (!ParseRate(value, fps)) return ProposeUsage("--cut-fps needs a positive frame rate, not \"" + value + "\"");
            cutFps = fps;
        }
    }
    if (!cutVideo || !uncutVideo) return ProposeUsage("--cut-video and --uncut-video are needed");
    if (output && (SameFile(*output, *cutVideo) || SameFile(*output, *uncutVideo)))
        return ProposeUsage("the output \"" + *output + "\" is one of the videos");

    fw::match::VideoPrints prints[2];
    const std::string* paths[2] = {&*cutVideo, &*uncutVideo};
    for (int v = 0; v < 2; ++v) {
        const fw::match::PrintOutcome r = fw::match::FingerprintVideo(*paths[v], prints[v]);
        if (r.status != fw::match::PrintOutcome::Ok) {
            std::cerr << "framewright-cli: propose: " << r.error << "\n";
            return 2;
        }
        std::cerr << (v == 0 ? "cut" : "uncut") << " video: " << prints[v].frames.size() << " frames"
                  << (r.fromCache ? " (fingerprints from the cache)" : "") << "\n";
    }
    const double cutRate = cutFps ? *cutFps : prints[0].Fps();
    const double uncutRate = prints[1].Fps();

    const fw::match::Proposal proposal = fw::match::ProposeCuts(prints[0].frames, prints[1].frames);
    CutList list;
    for (const fw::match::ProposedEntry& e : proposal.entries) {
        list.append(e.cut, e.cutSync, e.uncutSync);
        std::string line = CutCaption(list.at(list.count() - 1)).toStdString();
        if (e.cut == 1 && e.missingFrames == 0)
            line += "  start: uncut is " + std::to_string(e.uncutSync - e.cutSync) + " frames ahead";
        else
            line += "  missing " + std::to_string(e.missingFrames) + " frames (" + Seconds(e.missingFrames, uncutRate) +
                    " s)";
        line += ", confidence " + Fixed2(e.confidence);
        std::cout << line << "\n";
    }

    bool unmatched = false;
    for (const ProposalWarning& w : proposal.warnings) {
        const int64_t n = int64_t(w.last) - w.first + 1;
        switch (w.kind) {
        case ProposalWarning::CutOnly:
            unmatched = true;
            std::cerr << "warning: cut frames " << Range(w) << " (" << Seconds(n, cutRate)
                      << " s) show material the uncut version does not have; a cut list cannot place it\n";
            break;
        case ProposalWarning::Unmatched:
            unmatched = true;
            std::cerr << "warning: cut frames " << Range(w) << " (" << Seconds(n, cutRate)
                      << " s) match no uncut picture; check them\n";
            break;
        case ProposalWarning::Backwards:
            unmatched = true;
            std::cerr << "warning: from cut frame " << w.first << " the cut version shows " << w.frames
                      << " uncut frames again; a cut list cannot express that\n";
            break;
        case ProposalWarning::NoSyncPicture:
            unmatched = true;
            std::cerr << "warning: cut frames " << Range(w)
                      << " are too short for a sync pair after their cut; no entry was made for them\n";
            break;
        case ProposalWarning::StillSync:
            std::cerr << "note: cut frames " << Range(w)
                      << " are all still or fading; the entry's sync pair shows the same picture, but only the"
                         " stretch's edges decide its offset; check the entry\n";
            break;
        case ProposalWarning::WeakSync:
            std::cerr << "note: the sync picture at cut frame " << w.first
                      << " is not clearly distinct from its neighbours; check the entry\n";
            break;
        case ProposalWarning::SameNumbers:
            std::cerr << "note: the entry at cut frame " << w.first
                      << " has CutSync equal to UncutSync; \"Cut einfügen\" would refuse it, the file and the"
                         " merge script take it\n";
            break;
        }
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
