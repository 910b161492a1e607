// The preview window: libmpv playing what PreparePreview decided, or showing an error.
#pragma once

#include <string>
#include <vector>

#include "programs/mpc/preview.h"
#include "programs/mpc/splices.h"

namespace mpc {

struct PlayerOptions {
    // mpv's null video and audio outputs, no window to wait for: playback ends the player
    // at the end of the file (status 0), and an error ends it at once.
    bool headless = false;
    double speed = 1.0;
    // Headless only: the audio as mpv outputs it, raw (no header), into this file instead
    // of the null output. mpv writes it as fast as it can decode, not in real time.
    std::string pcmFile;
    // One line "mpc: first picture with sound" on standard error when playback has begun
    // with everything it plays (for measuring start-up), and before playback starts one
    // line "mpc: chapter SECONDS TITLE" for each chapter the player has set.
    bool reportStart = false;
    // The joins of the script's track: each becomes a chapter starting 2 s before it
    // (SpliceChapters), in the player's timeline; PgUp and PgDn jump between them.
    std::vector<Splice> splices;
    std::string title;
    // The lowest level of mpv's log messages copied to standard error ("error" by default;
    // "v" or "debug" to see why something does not play).
    std::string logLevel = "error";
};

// Plays `preview` until the user closes the window (or, headless, to its end). Returns the
// process status: 0 when closed normally, 1 when mpv or the engine failed (the failure is
// on standard error and, with a window, on screen until it is closed).
int Play(Preview& preview, const PlayerOptions& options);

// Shows `text` in a window until the user closes it (headless: not at all). The caller has
// written it to standard error already. Returns 1.
int ShowError(const std::string& text, const PlayerOptions& options);

}  // namespace mpc
