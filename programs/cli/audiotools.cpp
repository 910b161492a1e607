// framewright-cli extract VIDEO -o OUT.wav and convert IN.wav [options] -o OUT.wav: the two
// audio tool windows' renderings (Video -> WAV, Convert WAV) on the command line, with the
// expressions the windows build.
#include "programs/cli/commands.h"
#include "programs/cli/progress.h"

#include <QString>

#include <sys/stat.h>

#include <iostream>

#include "editor/export.h"
#include "render/filterchain.h"
#include "render/flacfile.h"
#include "render/renderer.h"

namespace {

// Renders `expression`, made from `input`, to `output` as `render` does; `name` is the
// command's. Exit status.
int Render(const char* name, const std::string& input, const std::string& output, const QString& expression)
{
    const QString in = QString::fromStdString(input), out = QString::fromStdString(output);
    struct stat st;
    // stat follows links, so a link to a regular file passes, while a folder or a device gets the
    // same answer as a missing file. The test comes before any rendering and counts as a bad
    // argument, hence status 2.
    if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::cerr << name << ": cannot read " << input << ": no such file\n";
        return 2;
    }
    if (TrackFileKindOf(out) == TrackFileKind::Mkv) {
        std::cerr << name << ": write a .wav or .flac; mux adds a track to a video\n";
        return 2;
    }
    // Refused before rendering starts, so the file the expression reads is never the one being
    // replaced.
    if (IsSameFile(in, out)) {
        std::cerr << name << ": the output is the input: " << output << "\n";
        return 2;
    }
    // A double quote would end the string literal that holds the path in the expression, and the
    // renderer turns each ^ into one. When both paths are affected the message names the input.
    if (!IsScriptSafePath(in) || !IsScriptSafePath(out)) {
        std::cerr << name << ": a path contains \" or ^: " << (IsScriptSafePath(in) ? output : input) << "\n";
        return 2;
    }
    QString error;
    bool rounded = false, ok = false;
    {
        // The block ends the progress display's life before the error text or the rounding note
        // goes to the same standard error.
        cli::Progress progress(name);
        ok = RenderTrackFile(expression, out, [&progress](int p) { progress(p); }, &error, &rounded);
    }
    if (!ok) {
        std::cerr << error.toStdString() << "\n";
        return 1;
    }
    // Rounding is only a remark about a finished track, so the status stays 0.
    if (rounded) std::cerr << name << ": " << RoundedTrackNote() << "\n";
    return 0;
}

}  // namespace

int CmdExtract(const Args& args)
{
    // The order is fixed: VIDEO, -o, OUT. The size is tested first because the other conditions
    // index into args.
    if (args.size() != 3 || args[1] != "-o" || args[0].empty() || args[2].empty()) {
        std::cerr << "usage: framewright-cli extract VIDEO -o OUT.wav|OUT.flac\n";
        return 2;
    }
    return Render("extract", args[0], args[2], VideoTemplate(QString::fromStdString(args[0])));
}

int CmdConvert(const Args& args)
{
    // Returns 2 so that every refusal below can be written as one return statement with its
    // reason.
    auto usage = [](const std::string& why) {
        std::cerr << "convert: " << why << "\n"
                  << "usage: framewright-cli convert IN.wav [--channels mono|stereo] [--bits 8|16|24] [--rate HZ]\n"
                     "                              [--speed pal-down|pal-up [--keep-pitch]] -o OUT.wav|OUT.flac\n";
        return 2;
    };
    // The input is taken by position, so a file whose name begins with a dash has to be given as
    // ./-name.wav. The test for an empty string has to precede the look at its first character.
    if (args.empty() || args[0].empty() || args[0][0] == '-') return usage("the first argument is the WAV to convert");
    ConvertRequest r;
    std::string output;
    // These remember that an option was seen. A second use then fails its branch's condition and
    // falls through to the last else, which reports it as repeated.
    bool channels = false, bits = false, rate = false, speed = false, keepPitch = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The one option without a value, so it is handled before the next argument is consumed as
        // one.
        if (a == "--keep-pitch" && !keepPitch) {
            keepPitch = true;
            continue;
        }
        if (i + 1 >= args.size()) return usage(a + " needs a value, or is unknown");
        const std::string& v = args[++i];
        if (a == "--channels" && !channels) {
            channels = true;
            // 0 marks a word that is not known here and is refused on the next line, so it does
            // not get as far as BuildConvertChain.
            r.channels = v == "mono" ? 1 : v == "stereo" ? 2 : 0;
            if (!r.channels) return usage("--channels is mono or stereo, not \"" + v + "\"");
        } else if (a == "--bits" && !bits) {
            bits = true;
            r.bits = v == "8" ? 8 : v == "16" ? 16 : v == "24" ? 24 : 0;
            if (!r.bits) return usage("--bits is 8, 16 or 24, not \"" + v + "\"");
        } else if (a == "--rate" && !rate) {
            rate = true;
            size_t used = 0;
            try {
                // stoi stops at the first character that is no digit, so used is compared with the
                // whole length: "48000Hz" gives 5 against 7 and is refused. Text without a number,
                // or one too large for an int, throws instead.
                r.rate = std::stoi(v, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != v.size() || r.rate < 1000 || r.rate > 384000)
                return usage("--rate is a sample rate from 1000 to 384000 Hz, not \"" + v + "\"");
        } else if (a == "--speed" && !speed) {
            speed = true;
            r.time = v == "pal-up" ? 1 : v == "pal-down" ? 2 : 0;
            if (!r.time) return usage("--speed is pal-up or pal-down, not \"" + v + "\"");
        } else if (a == "-o" && output.empty() && !v.empty()) {
            output = v;
        } else {
            return usage("unknown or repeated argument \"" + a + "\"");
        }
    }
    if (output.empty()) return usage("-o OUT is missing");
    // Checked after the loop so that --keep-pitch may stand before or after --speed.
    if (keepPitch && !speed) return usage("--keep-pitch goes with --speed");
    r.keepPitch = keepPitch;
    return Render("convert", args[0], output, WavTemplate(QString::fromStdString(args[0]), BuildConvertChain(r)));
}
