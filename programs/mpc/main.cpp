// The preview player: shows a script as the renderer would render it.
//
//   mpc "<script.avs>"
//
// The script is evaluated with the engine. Its audio is streamed from the engine to libmpv
// (never rendered to disk); a script whose video is a file's own, unchanged, plays that file
// beside it, in sync; a script with audio alone plays it in an empty window. The window has
// mpv's on-screen controls and keys. Exit status: 0 when the user closes the window, 1 when
// the script fails or cannot be shown (the engine's text on standard error and in the
// window), 2 for a missing argument.
//
// Environment, for tests and benchmarks:
//   FW_MPC_HEADLESS=1   mpv's null video and audio outputs; the player ends at the end of
//                       playback (status 0) or at the first error, and shows no window
//   FW_MPC_SPEED=X      playback speed (0.01 to 100; 1 when unset)
//   FW_MPC_PCM_FILE=F   with FW_MPC_HEADLESS: the audio mpv outputs, raw, into file F (as
//                       fast as it decodes), to check what reaches the output and when
//   FW_MPC_LOG=LEVEL    mpv's log messages from LEVEL up (error, warn, info, v, debug) on
//                       standard error; error when unset
//   FW_MPC_REPORT=1     "mpc: first picture with sound" on standard error once playback runs,
//                       and before it "mpc: chapter SECONDS TITLE" for every chapter
//
// A merge script's joins are chapters, each starting 2 s before its join and named after
// its cut list entry; PgUp and PgDn jump to the previous and the next one.
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/germanreasons.h"
#include "programs/mpc/player.h"
#include "programs/mpc/preview.h"

namespace {

bool EnvFlag(const char* name)
{
    const char* v = std::getenv(name);
    return v && std::string_view(v) == "1";
}

// Refuses what is not a plain number in range rather than guessing.
bool ParseSpeed(const char* text, double& speed)
{
    if (!text || !*text) return true;
    const char* end = text + std::strlen(text);
    double v = 0;
    const auto r = std::from_chars(text, end, v);
    if (r.ec != std::errc() || r.ptr != end || !(v >= 0.01 && v <= 100)) return false;
    speed = v;
    return true;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    // libmpv requires the C numeric locale; nothing here formats numbers by locale anyway.
    std::setlocale(LC_NUMERIC, "C");

    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: mpc \"<script.avs>\"\n");
        return 2;
    }
    const std::string script = argv[1];

    mpc::PlayerOptions options;
    options.headless = EnvFlag("FW_MPC_HEADLESS");
    options.reportStart = EnvFlag("FW_MPC_REPORT");
    if (const char* level = std::getenv("FW_MPC_LOG"); level && *level) options.logLevel = level;
    if (const char* pcm = std::getenv("FW_MPC_PCM_FILE"); pcm && options.headless) options.pcmFile = pcm;
    options.title = BaseName(script) + " - Framewright Vorschau";
    if (!ParseSpeed(std::getenv("FW_MPC_SPEED"), options.speed)) {
        std::fprintf(stderr, "mpc: FW_MPC_SPEED must be a number from 0.01 to 100\n");
        return 2;
    }
    if (!options.headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        // Without a display there is no window to close, and the player would never end.
        std::fprintf(stderr, "mpc: no display to show the preview on\n");
        return 1;
    }

    std::string error;
    std::optional<fw::Error> kinded;  // the error's kind, where it has one
    try {
        mpc::Preview preview = mpc::PreparePreview(script);
        // The script has just been read by the engine; a failure here only costs the chapters.
        std::ifstream file(script, std::ios::binary);
        options.splices = mpc::MergeScriptSplices(std::string(std::istreambuf_iterator<char>(file), {}));
        return mpc::Play(preview, options);
    } catch (const std::bad_alloc&) {
        kinded = fw::Error(fw::ErrorKind::OutOfMemory, {}).Spoken("mpc");
    } catch (const fw::Error& e) {
        kinded = e;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        kinded = fw::Error(fw::ErrorKind::UnknownFailure, {}).Spoken("mpc");
    }
    if (kinded) error = kinded->what();
    std::fprintf(stderr, "%s\n", error.c_str());
    std::fflush(stderr);
    try {
        // Standard error keeps the English; the window speaks German.
        return mpc::ShowError(kinded ? fw::GermanText(*kinded) : fw::GermanEngineText(error), options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
    }
    return 1;
}
