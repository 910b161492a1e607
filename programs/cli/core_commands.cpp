// The probe, cuts and script subcommands: WAV inspection, the cut list with its file, and
// the merge script, on the same routines the desktop program uses.
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "editor/cutlist.h"
#include "editor/cutlistfile.h"
#include "editor/export.h"
#include "editor/filelayer.h"
#include "editor/jobcheck.h"
#include "editor/loudness.h"
#include "editor/mergescript.h"
#include "frames/videoinfo.h"
#include "probe/tvideo.h"
#include "probe/wavinfo.h"
#include "programs/cli/commands.h"
#include "programs/cli/core_cli.h"
#include "programs/cli/progress.h"
#include "render/flacfile.h"

namespace {

const char* const kWavUnreadable = "Audio-Datei (*.wav) kann nicht gelesen werden!";

// Arguments are decoded in the system's local encoding, the same one the stream operator below
// uses for output, so a name is printed back as it was typed.
QString FromArg(const std::string& s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); }

// A file argument as the merge script and the renderer need it: absolute, since the script
// is read from another folder than the one the command was started in.
QString PathArg(const std::string& s) { return QDir::cleanPath(QFileInfo(FromArg(s)).absoluteFilePath()); }

// Lets the commands print QString directly to the standard streams. write() takes the byte count
// and ignores field width and fill, so the text goes out unpadded.
std::ostream& operator<<(std::ostream& out, const QString& s)
{
    const QByteArray bytes = s.toLocal8Bit();
    return out.write(bytes.constData(), bytes.size());
}

// Puts the reason before the long summary and returns 2, so a parser can refuse with a single
// return statement.
int UsageError(const std::string& message)
{
    std::cerr << "framewright-cli: " << message << "\n";
    PrintUsage(std::cerr);
    return 2;
}

// The extension of the file name (from its last dot), lower case; empty without a dot.
QString NameExtension(const QString& path)
{
    // The dot is searched in the file name alone, so a dot in a folder name does not count:
    // "/a.b/film" gives an empty string and "/a.b/Take.1.WAV" gives ".wav".
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool ParseInt32(const std::string& text, int32_t& out)
{
    // from_chars skips no blanks, takes no plus sign and reports a number beyond 32 bits as an
    // error. Comparing ptr with end demands that the whole text was used. For "12x" the result is
    // false although out already holds 12, so callers must not use out after a failure.
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

bool ParseDouble(const std::string& text, double& out)
{
    // The decimal sign is a point whatever the locale, so "23,976" stops at the comma and is
    // refused. from_chars also reads "inf" and "nan", which is why the value must be finite as
    // well. As in ParseInt32, out may have changed on failure.
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty() && std::isfinite(out);
}

// Whether two paths name the same file (after resolving links when the file exists).
bool SamePath(const QString& a, const QString& b)
{
    // canonicalFilePath is empty for a file that does not exist, so two different missing files
    // would compare equal. It is used only when both exist; otherwise, as for an output yet to be
    // created, the absolute paths are compared.
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

}  // namespace

bool ParseFps(const std::string& text, double& out)
{
    const size_t slash = text.find('/');
    // Parsing goes into a local because ParseDouble may write to its target even when it fails;
    // out is set only once everything has passed.
    double value = 0.0;
    if (slash == std::string::npos) {
        if (!ParseDouble(text, value)) return false;
    } else {
        double num = 0.0, den = 0.0;
        // "24000/1001" splits at the first slash into 24000 and 1001 and gives about 23.976. In
        // "24/1/1" the second part is "1/1", which is no whole number text, so it is refused.
        if (!ParseDouble(text.substr(0, slash), num) || !ParseDouble(text.substr(slash + 1), den) || den == 0.0)
            return false;
        value = num / den;
    }
    // The quotient of two finite numbers can still overflow to infinity, so it is tested again
    // here.
    if (!std::isfinite(value) || value <= 0.0) return false;
    out = value;
    return true;
}

bool ParseFilmFps(const std::string& text, double& out)
{
    double value = 0.0;
    // Both limits are themselves allowed: "1" and "1000" pass, while "1e9" is a valid rate for
    // ParseFps and is refused here.
    if (!ParseFps(text, value) || value < kMinFps || value > kMaxFps) return false;
    out = value;
    return true;
}

// The numbers are written out in the text, so a change to kMinFps or kMaxFps has to be made here
// too.
std::string FpsRangeText() { return "a frame rate from 1 to 1000 fps"; }

// The text is kept by hand and not derived from the parsers, so an option added to a command below
// appears here only when it is written in as well.
void PrintUsage(std::ostream& out)
{
    out << "Usage:\n"
           "  framewright-cli probe FILE\n"
           "      A .wav file: its channels, bits, sample rate and duration; any other file:\n"
           "      the video's frame size, frame rate and length.\n"
           "  framewright-cli cuts [--load LIST.fwc] [--insert CUT,CUTSYNC,UNCUTSYNC]...\n"
           "                       [--delete INDEX]... [--save LIST.fwc]\n"
           "      Applies the operations in the order given (INDEX counts from 0), prints the\n"
           "      list one entry a line and saves it when asked. A rejected insert saves nothing.\n"
           "  framewright-cli script --cut-audio WAV --uncut-audio WAV --uncut-video VIDEO\n"
           "                         [--cut-video VIDEO] [--cut-fps FPS] [--cut-frames N]\n"
           "                         [--uncut-fps FPS] [--uncut-frames N] [--cuts LIST.fwc]\n"
           "                         [--crossfade MS] [--match-loudness]\n"
           "                         [-o OUT.avs] [--wav OUT.wav|.flac|.mkv]\n"
           "      Writes the merge script to OUT.avs, or to standard output without -o; with\n"
           "      --wav also renders it to OUT.wav. FPS is decimal (23.976) or a ratio\n"
           "      (24000/1001). A missing rate or frame count is probed from the video.\n"
           "      OUT.flac stores the track as FLAC, OUT.mkv adds it to the uncut video.\n"
           "      --crossfade MS (0 to 100, for example 20) makes each join an equal-power\n"
           "      crossfade of MS milliseconds centred on it; every other sample stays where\n"
           "      the plain merge puts it, and the length is the same.\n"           "      --match-loudness plays every uncut piece at the cut track's loudness (EBU R128,\n"
           "      measured where both tracks show the same pictures; one gain, printed and\n"
           "      written into the script, lowered where an inserted sample would clip).\n"
           "  framewright-cli render --script EXPR -o OUT.wav|OUT.flac\n"
           "  framewright-cli extract VIDEO -o OUT.wav|OUT.flac\n"
           "      The video's audio, as the window \"Video -> WAV\" writes it.\n"
           "  framewright-cli convert IN.wav [--channels mono|stereo] [--bits 8|16|24] [--rate HZ]\n"
           "                         [--speed pal-down|pal-up [--keep-pitch]] -o OUT.wav|OUT.flac\n"
           "      The window \"Convert WAV\"'s conversions. stereo mixes 5.1 and 7.1 down (centre\n"
           "      and surrounds 3 dB below the fronts, the LFE dropped, scaled so nothing clips);\n"
           "      pal-up plays 23.976 fps material at 25, pal-down the other way; --keep-pitch\n"
           "      keeps the pitch (a time stretch) instead of resampling.\n"
           "  framewright-cli mux --video UNCUT --audio TRACK.wav|.flac [--language deu]\n"
           "                      [--title T] [--only-new-track] [--allow-length-mismatch] -o OUT.mkv\n"
           "      Copies the video's streams and adds the track as FLAC, first and the default\n"
           "      track, tagged deu unless --language says otherwise; the video's own audio and\n"
           "      subtitle tracks and its attachments (fonts, cover pictures) follow it unless\n"
           "      --only-new-track (--keep-tracks is accepted). Refuses a video that cannot be\n"
           "      read to its end (damaged or cut off) or has no pictures, and, unless\n"
           "      --allow-length-mismatch, a track that ends more than a second before or\n"
           "      after the pictures. script --wav OUT.mkv delivers the same way.\n"
           "  framewright-cli frame VIDEO N -o OUT.png\n"
           "  framewright-cli propose --cut-video VIDEO --uncut-video VIDEO [--cut-fps FPS]\n"
           "                          [--cut-audio WAV --uncut-audio WAV] [-o LIST.fwc]\n"
           "      Finds the cuts from the pictures: prints the proposed cut list one entry a\n"
           "      line, with the sound's verdict on each when the two WAVs are given (it\n"
           "      raises or lowers the entry's confidence), and saves it with -o. Exit\n"
           "      status 0 when every stretch of the cut video\n"
           "      was matched, 1 with warnings (or when nothing matched: no list is written),\n"
           "      2 on bad arguments or a video that cannot be read.\n"
           "  framewright-cli verify --cut-audio WAV --uncut-audio WAV --cuts LIST.fwc\n"
           "                         [--cut-fps FPS --uncut-fps FPS | --cut-video VIDEO --uncut-video VIDEO]\n"
           "      Checks every entry against the sound both tracks share: prints the entry, then\n"
           "      \"agrees\" with the error in ms, \"disagrees\" with the uncut frame the sound\n"
           "      fits, or \"cannot tell\". Exit status 0 when no entry disagrees, 1 when one does,\n"
           "      2 on bad arguments or unreadable files.\n"
           "Exit status: 0 success, 1 failure, 2 bad arguments.\n";
}

int CmdProbe(const Args& args)
{
    if (args.size() != 1) return UsageError("probe takes one file");
    const QString path = FromArg(args[0]);
    // The name alone decides the route, without a look at the contents. The original argument is
    // handed on because ProbeVideoCommand takes a std::string.
    if (NameExtension(path) != QLatin1String(".wav")) return ProbeVideoCommand(args[0]);

    QStringList summary;
    TVideo rec;
    if (!ReadWavInfo(path, summary, rec)) {
        std::cerr << kWavUnreadable << "\n";
        return 1;
    }
    for (const QString& line : summary) std::cout << line << "\n";
    // Flushing brings out a write error that buffering would hide, such as a full disk behind a
    // redirected output, and turns it into status 1.
    return std::cout.flush() ? 0 : 1;
}

int CmdCuts(const Args& args)
{
    // One parsed operation. Load uses path; Insert uses a, b and c for CUT, CUTSYNC and UNCUTSYNC;
    // Delete uses a alone, as the index.
    struct Op {
        enum Kind { Load, Insert, Delete } kind;
        QString path;
        int32_t a = 0, b = 0, c = 0;
    };
    // Loads, inserts and deletes are replayed in the order typed. The save path is kept apart from
    // them, so saving happens once, after the last operation, wherever --save stands on the
    // command line.
    std::vector<Op> ops;
    std::optional<QString> savePath;

    // Everything is parsed before anything is done, so bad arguments change no file.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt != "--load" && opt != "--insert" && opt != "--delete" && opt != "--save")
            return UsageError("cuts: unknown argument \"" + opt + "\"");
        if (i + 1 >= args.size()) return UsageError("cuts: " + opt + " needs a value");
        const std::string& value = args[++i];
        if (opt == "--load") {
            ops.push_back({Op::Load, FromArg(value)});
        } else if (opt == "--save") {
            if (savePath) return UsageError("cuts: --save given twice");
            savePath = FromArg(value);
        } else if (opt == "--delete") {
            Op op{Op::Delete, {}};
            // Only the number's form can be checked here. Whether the index exists depends on the
            // operations before it, so the range is tested when the deletion is carried out.
            if (!ParseInt32(value, op.a)) return UsageError("cuts: --delete needs an index, not \"" + value + "\"");
            ops.push_back(op);
        } else {
            Op op{Op::Insert, {}};
            // For "100,90,240" the commas are at 3 and 6, which gives "100", "90" and "240". With
            // no comma p1 is npos and is passed on as p2, so one test covers both missing commas.
            // A fourth number stays in the last part, as "240,5", and fails to parse.
            const size_t p1 = value.find(',');
            const size_t p2 = p1 == std::string::npos ? p1 : value.find(',', p1 + 1);
            if (p2 == std::string::npos || !ParseInt32(value.substr(0, p1), op.a) ||
                !ParseInt32(value.substr(p1 + 1, p2 - p1 - 1), op.b) || !ParseInt32(value.substr(p2 + 1), op.c))
                return UsageError("cuts: --insert needs CUT,CUTSYNC,UNCUTSYNC, not \"" + value + "\"");
            ops.push_back(op);
        }
    }

    CutList list;
    try {
        for (const Op& op : ops) {
            switch (op.kind) {
            case Op::Load:
                LoadCutList(op.path, list);
                break;
            case Op::Insert: {
                // insert answers with the reason for a refusal, or an empty string when the entry
                // was taken. Leaving at once skips the save below, so a list file is not written
                // from half of the operations.
                const QString refusal = list.insert(op.a, op.b, op.c);
                if (!refusal.isEmpty()) {
                    std::cerr << refusal << "\n";
                    return 1;
                }
                break;
            }
            case Op::Delete:
                // The index refers to the list as the preceding operations left it, not to the
                // list as loaded. With three entries, "--delete 3" is refused and "--delete 2"
                // removes the last one.
                if (op.a < 0 || op.a >= list.count()) {
                    std::cerr << "cuts: --delete " << op.a << ": no such entry (the list holds "
                              << list.count() << " entries, counted from 0)\n";
                    return 1;
                }
                list.remove(op.a);
                break;
            }
        }
        if (savePath) {
            // Asked before SaveCutList is called, so a list that may not be saved does not touch
            // the file at savePath.
            const QString refusal = CutListSaveRefusal(list);
            if (!refusal.isEmpty()) {
                std::cerr << refusal << "\n";
                return 1;
            }
            SaveCutList(*savePath, list);
        }
    } catch (const EFwError& e) {
        std::cerr << e.message() << "\n";
        return 1;
    }
    // Printed only after every operation and the save have succeeded; a failed run leaves standard
    // output empty and explains itself on standard error.
    for (const QString& caption : list.captions()) std::cout << caption << "\n";
    return std::cout.flush() ? 0 : 1;
}

int CmdScript(const Args& args)
{
    // An empty optional means the option was not given, which the checks after the loop rely on.
    // Giving an option twice is accepted and the last value counts.
    std::optional<std::string> cutAudio, uncutAudio, cutVideo, uncutVideo, cuts, output, wav;
    std::optional<double> cutFps, uncutFps;
    std::optional<int32_t> cutFrames, uncutFrames;
    MergeOptions options;

    bool matchLoudness = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        // Takes no value, so it has to be handled before the next argument is consumed as one.
        if (opt == "--match-loudness") {
            matchLoudness = true;
            continue;
        }
        if (i + 1 >= args.size()) return UsageError("script: " + opt + " needs a value");
        const std::string& value = args[++i];
        // Both helpers parse the current value and fill the slot only on success. The slot is a
        // parameter so that the cut and the uncut option share one branch.
        auto fps = [&](std::optional<double>& slot) {
            double v = 0.0;
            if (!ParseFps(value, v)) return false;
            slot = v;
            return true;
        };
        auto frames = [&](std::optional<int32_t>& slot) {
            int32_t v = 0;
            if (!ParseInt32(value, v) || v < 0) return false;
            slot = v;
            return true;
        };
        if (opt == "--cut-audio") cutAudio = value;
        else if (opt == "--uncut-audio") uncutAudio = value;
        else if (opt == "--cut-video") cutVideo = value;
        else if (opt == "--uncut-video") uncutVideo = value;
        else if (opt == "--cuts") cuts = value;
        else if (opt == "-o") output = value;
        else if (opt == "--wav") wav = value;
        else if (opt == "--cut-fps" || opt == "--uncut-fps") {
            if (!fps(opt == "--cut-fps" ? cutFps : uncutFps))
                return UsageError("script: " + opt + " needs a positive frame rate, not \"" + value + "\"");
        } else if (opt == "--cut-frames" || opt == "--uncut-frames") {
            if (!frames(opt == "--cut-frames" ? cutFrames : uncutFrames))
                return UsageError("script: " + opt + " needs a frame count, not \"" + value + "\"");
        } else if (opt == "--crossfade") {
            int32_t ms = 0;
            if (!ParseInt32(value, ms) || ms < 0 || ms > kMaxCrossfadeMs)
                return UsageError("script: --crossfade needs milliseconds from 0 to " + std::to_string(kMaxCrossfadeMs) +
                                  ", not \"" + value + "\"");
            options.crossfadeMs = ms;
        } else {
            return UsageError("script: unknown argument \"" + opt + "\"");
        }
    }
    if (!cutAudio || !uncutAudio || !uncutVideo)
        return UsageError("script needs --cut-audio, --uncut-audio and --uncut-video");
    // Either number missing calls for the video: --cut-fps alone is not enough. The uncut side
    // needs no such test because its video is required anyway and can be probed.
    if ((!cutFps || !cutFrames) && !cutVideo)
        return UsageError("script needs --cut-fps and --cut-frames, or --cut-video to probe them");

    // No output may replace one of the job's inputs, nor the other output.
    std::vector<QString> inputs = {PathArg(*cutAudio), PathArg(*uncutAudio), PathArg(*uncutVideo)};
    // The optional inputs join the list too, so neither the cut video nor the cut list can be
    // overwritten by an output.
    if (cutVideo) inputs.push_back(PathArg(*cutVideo));
    if (cuts) inputs.push_back(PathArg(*cuts));
    for (const auto& out : {output, wav}) {
        if (!out) continue;
        for (const QString& in : inputs)
            if (SamePath(PathArg(*out), in))
                return UsageError("script: the output \"" + *out + "\" is also one of the inputs");
    }
    // Without this the rendered track would replace the script that has just been written.
    if (output && wav && SamePath(PathArg(*output), PathArg(*wav)))
        return UsageError("script: -o and --wav name the same file");

    // The records as the input window would hand them to the editor.
    TVideo cut, uncut;
    QStringList memo;
    if (SamePath(PathArg(*cutAudio), PathArg(*uncutAudio))) {
        std::cerr << kAudioTwice << "\n";
        return 1;
    }
    // The pairs hold pointers so that the loop fills cut and uncut themselves and not copies of
    // them.
    for (auto [rec, path] : {std::pair{&cut, *cutAudio}, std::pair{&uncut, *uncutAudio}}) {
        if (!ReadWavInfo(PathArg(path), memo, *rec)) {
            std::cerr << kWavUnreadable << " " << path << "\n";
            return 1;
        }
    }
    // Compares the formats ReadWavInfo has just stored, so it has to follow the loop above. An
    // empty text means the two tracks can be merged.
    if (const QString problem = AudioFormatProblemText(cut, uncut); !problem.isEmpty()) {
        std::cerr << "script: " << problem << "\n";
        return 1;
    }
    // Fills the video fields of one record, cut or uncut, and reports its own failure; side is the
    // word used to name the options in the message.
    auto videoHalf = [&](const char* side, TVideo& rec, const std::optional<std::string>& video,
                         const std::optional<double>& fps, const std::optional<int32_t>& frames) {
        // The file is probed only when the rate or the frame count is missing. With both given it
        // is not opened here, so a video that cannot be probed can still be used.
        if (video && (!fps || !frames)) {
            VideoInfoFailure failure = VideoInfoFailure::None;
            if (!ReadVideoInfo(PathArg(*video), memo, rec, &failure)) {
                if (failure == VideoInfoFailure::NoFrameRate)
                    std::cerr << "script: the frame rate of \"" << *video << "\" cannot be read (the file tells none);";
                else
                    std::cerr << "script: cannot probe \"" << *video << "\" for its frame rate and frame count;";
                std::cerr << " give them with --" << side << "-fps and --" << side << "-frames\n";
                return false;
            }
        }
        if (video) rec.VideoFile = PathArg(*video);
        // Explicit values are stored after the probe, so they win over it. With --cut-video and
        // --cut-fps 25, the probe supplies the frame count and 25 replaces the probed rate in both
        // rate fields.
        if (fps) rec.SourceFps = rec.Fps = *fps;
        if (frames) rec.FrameCount = *frames;
        return true;
    };
    // The cut side goes first, and if it fails the uncut video is not probed. The message is
    // already out by then.
    if (!videoHalf("cut", cut, cutVideo, cutFps, cutFrames) ||
        !videoHalf("uncut", uncut, uncutVideo, uncutFps, uncutFrames))
        return 1;

    CutList list;
    try {
        if (cuts) LoadCutList(PathArg(*cuts), list);
        // Needs the cut list loaded and both records complete. The gain goes into options before
        // either output is made, so the script and the rendered track carry the same one.
        if (matchLoudness) {
            const LoudnessMatch m = MatchLoudness(cut, uncut, list);
            if (!m.ok) {
                std::cerr << LoudnessFailureText(m) << "\n";
                return 1;
            }
            // Goes to standard error because standard output may be carrying the script itself.
            std::cerr << LoudnessMatchText(m) << "\n";
            options.uncutGainDb = m.gainDb;
        }
        if (output) {
            WriteMergeScript(PathArg(*output), cut, uncut, list, options);
        } else {
            const QByteArray text = MergeScriptText(cut, uncut, list, options);
            // flush makes a failed write show at once. Throwing sends it through the same handler
            // as the other errors, so it is printed and ends in status 1.
            if (!std::cout.write(text.constData(), text.size()).flush()) throw EFwError(StreamWriteErrorText());
        }
    } catch (const EFwError& e) {
        std::cerr << e.message() << "\n";
        return 1;
    }

    // The track is made from the same records, list and options as the script, not by reading the
    // script back. A failure here gives status 1 although the script has already been written.
    if (wav) {
        QString error;
        bool rounded = false;
        bool ok = false;
        {
            // The progress display is gone before the error or the rounding note is printed.
            cli::Progress progress("script");
            ok = ExportMergedTrack(cut, uncut, list, PathArg(*wav), &error, [&progress](int p) { progress(p); }, &rounded,
                                nullptr, options);
        }
        if (!ok) {
            std::cerr << error << "\n";
            return 1;
        }
        // The note does not change the exit status, since the track was written.
        if (rounded) std::cerr << "script: " << RoundedTrackNote() << "\n";
    }
    return 0;
}
