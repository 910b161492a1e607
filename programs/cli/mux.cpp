// framewright-cli mux --video UNCUT --audio TRACK [--language L] [--title T] [--only-new-track]
//                     [--allow-length-mismatch] -o OUT.mkv
#include "programs/cli/commands.h"

#include <iostream>
#include <optional>

#include "base/atomicfile.h"
#include "programs/cli/progress.h"
#include "render/flacfile.h"
#include "render/mux.h"

namespace {

// Reads the options of the mux command, checks them and passes them to MuxTrack as one request,
// whose progress, notes and error go to standard error. Mistakes in the arguments return 2 through
// MuxUsage before any work starts; a failed mux returns 1.
int MuxUsage(const std::string& message)
{
    std::cerr << "mux: " << message << "\n"
              << "usage: framewright-cli mux --video UNCUT --audio TRACK.wav|.flac [--language deu] [--title T]\n"
                 "                          [--only-new-track] [--allow-length-mismatch] -o OUT.mkv\n";
    return 2;
}

}  // namespace

int CmdMux(const Args& args)
{
    std::optional<std::string> video, audio, output, language, title;
    bool keep = true, allowMismatch = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        // The video's own tracks are kept unless asked otherwise; --keep-tracks says so too.
        if (opt == "--keep-tracks") continue;
        if (opt == "--only-new-track") {
            keep = false;
            continue;
        }
        if (opt == "--allow-length-mismatch") {
            allowMismatch = true;
            continue;
        }
        // Each option that takes a value maps to its variable, so the code below handles a missing
        // value and a repeat once for all five. A null slot means the option is unknown.
        std::optional<std::string>* slot = opt == "--video"      ? &video
                                           : opt == "--audio"    ? &audio
                                           : opt == "-o"         ? &output
                                           : opt == "--language" ? &language
                                           : opt == "--title"    ? &title
                                                                 : nullptr;
        if (!slot) return MuxUsage("unknown argument \"" + opt + "\"");
        // An optional that is set counts as given even when its value is empty, so a second
        // --title is refused after --title "".
        if (*slot) return MuxUsage(opt + " is given twice");
        // The next argument is taken as the value whatever it looks like: in "--title --audio" the
        // title becomes "--audio".
        if (i + 1 >= args.size()) return MuxUsage(opt + " needs a value");
        *slot = args[++i];
    }
    if (!video || !audio || !output || video->empty() || audio->empty() || output->empty())
        return MuxUsage("--video, --audio and -o are needed");
    if (language && !IsLanguageCode(*language))
        return MuxUsage("--language needs three lower-case letters (ISO 639-2, such as deu), not \"" + *language + "\"");
    for (const std::string* in : {&*video, &*audio})
        if (fw::SameFilePath(*in, *output)) return MuxUsage("the output \"" + *output + "\" is also one of the inputs");

    MuxRequest request;
    request.video = *video;
    request.audio = *audio;
    request.output = *output;
    if (language) request.language = *language;
    if (title) request.title = *title;
    request.keepTracks = keep;
    request.allowLengthMismatch = allowMismatch;
    MuxResult result;
    {
        // The inner block destroys the progress object before the notes and errors are printed, so
        // its terminal line is finished first and the messages start on a line of their own.
        cli::Progress progress("mux");
        result = MuxTrack(request, [&progress](int percent) { progress(percent); });
    }
    for (const std::string& note : result.notes) std::cerr << "mux: " << note << "\n";
    if (!result.ok) {
        std::cerr << "mux: " << result.error << "\n";
        return 1;
    }
    if (result.rounded) std::cerr << "mux: " << RoundedTrackNote() << "\n";
    return 0;
}
