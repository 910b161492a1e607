#include "programs/mpc/player.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "programs/mpc/audioprotocol.h"
#include "programs/mpc/mpvhandle.h"

namespace mpc {

namespace {

// How long an error stays on screen: until the window is closed, in practice.
constexpr const char* kErrorDurationMs = "86400000";

std::string Number(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

void PrintErr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Options every window of the player shares.
void SetCommonOptions(Mpv& mpv, const PlayerOptions& o)
{
    if (o.headless) {
        mpv.SetOption("vo", "null");
        if (o.pcmFile.empty()) {
            mpv.SetOption("ao", "null");
        } else {
            mpv.SetOption("ao", "pcm");
            mpv.SetOption("ao-pcm-file", o.pcmFile);
            mpv.SetOption("ao-pcm-waveheader", "no");
            mpv.SetOption("untimed", "yes");
        }
    }
    mpv.SetOption("force-window", "yes");
    // Small videos (and the empty window of audio alone) get room for the controls.
    mpv.SetOption("autofit-smaller", "640x360");
    mpv.SetOption("osc", "yes");
    mpv.SetOption("input-default-bindings", "yes");
    mpv.SetOption("input-vo-keyboard", "yes");
    mpv.SetOption("ytdl", "no");
    // The title is expanded like OSD text: a "$" in a file name must stay a "$".
    std::string title;
    for (char c : o.title) title += c == '$' ? std::string("$$") : std::string(1, c);
    mpv.SetOption("title", title);
}

// The error texts mpv logs go to standard error, so a failure inside mpv reaches the user
// as the engine's do.
void PrintLogMessage(const mpv_event_log_message& m)
{
    std::string text = m.text ? m.text : "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::fprintf(stderr, "mpv: %s: %s\n", m.prefix ? m.prefix : "", text.c_str());
}

// At the first picture of the first load: sets the audio's delay to that picture's time.
// True when the delay is not 0, so the file must be loaded
// again for the audio to start in its place.
bool NeedsReload(Mpv& mpv)
{
    double first = 0;
    if (mpv_get_property(mpv.get(), "time-pos", MPV_FORMAT_DOUBLE, &first) < 0) first = 0;
    if (first != 0) mpv_set_property(mpv.get(), "audio-delay", MPV_FORMAT_DOUBLE, &first);
    return first != 0;
}

}  // namespace

int Play(Preview& preview, const PlayerOptions& o)
{
    std::unique_ptr<AudioSource> source;
    if (preview.audio) source = std::make_unique<AudioSource>(*preview.audio);

    // Declared after the source: mpv closes its streams before the source goes.
    Mpv mpv;
    SetCommonOptions(mpv, o);
    mpv.SetOption("keep-open", o.headless ? "no" : "yes");
    mpv.SetOption("idle", o.headless ? "once" : "yes");
    mpv.SetOption("speed", Number(o.speed));
    // The engine's audio starts at time 0 with picture 0. mpv moves the file's start to 0,
    // but that start is the earliest timestamp of any stream in it, and the first picture
    // can come later (a transport stream's audio usually starts first, and B-frames put
    // the first shown picture after the first decoded one). So the file is loaded paused;
    // once its first picture is up, that picture's time is the audio's delay. When it is
    // not 0 the file is loaded once more with that delay, since the first load's start has
    // already placed the audio. mpv prefers the external track (the engine's) by itself.
    const bool align = preview.kind == Preview::Kind::VideoWithAudio;
    if (align) mpv.SetOption("pause", "yes");
    if (preview.kind == Preview::Kind::VideoAlone) mpv.SetOption("aid", "no");
    if (preview.kind == Preview::Kind::VideoWithAudio) {
        // As a node list: the URL's ':' must not split it as a path list.
        mpv_node item;
        item.format = MPV_FORMAT_STRING;
        item.u.string = const_cast<char*>(kAudioUrl);
        mpv_node_list items{1, &item, nullptr};
        mpv_node list;
        list.format = MPV_FORMAT_NODE_ARRAY;
        list.u.list = &items;
        const int rc = mpv_set_option(mpv.get(), "audio-files", MPV_FORMAT_NODE, &list);
        if (rc < 0) throw std::runtime_error(std::string("mpc: mpv refuses the audio track: ") + mpv_error_string(rc));
    }
    if (source) {
        const int rc = RegisterAudioProtocol(mpv.get(), *source);
        if (rc < 0) throw std::runtime_error(std::string("mpc: mpv refuses the audio protocol: ") + mpv_error_string(rc));
    }
    mpv_request_log_messages(mpv.get(), o.logLevel.c_str());
    mpv.Initialize();

    const char* url = preview.kind == Preview::Kind::AudioAlone ? kAudioUrl : preview.videoFile.c_str();
    if (const int rc = mpv.Command({"loadfile", url}); rc < 0)
        throw std::runtime_error(std::string("mpc: mpv cannot load ") + url + ": " + mpv_error_string(rc));

    int status = 0;
    bool aligning = align;
    bool started = false;
    bool engineErrorShown = false;
    for (;;) {
        mpv.WaitForEvents();
        for (;;) {
            const mpv_event* ev = mpv_wait_event(mpv.get(), 0);
            if (ev->event_id == MPV_EVENT_NONE) break;
            switch (ev->event_id) {
            case MPV_EVENT_SHUTDOWN:
                return status;
            case MPV_EVENT_LOG_MESSAGE:
                PrintLogMessage(*static_cast<const mpv_event_log_message*>(ev->data));
                break;
            case MPV_EVENT_PLAYBACK_RESTART:
                if (aligning) {
                    aligning = false;
                    int no = 0;
                    mpv_set_property(mpv.get(), "pause", MPV_FORMAT_FLAG, &no);
                    if (NeedsReload(mpv)) {
                        mpv.Command({"loadfile", url});
                        break;
                    }
                }
                if (!started && o.reportStart) {
                    std::fprintf(stderr, "mpc: first picture with sound\n");
                    std::fflush(stderr);
                }
                started = true;
                break;
            case MPV_EVENT_END_FILE: {
                const auto* end = static_cast<const mpv_event_end_file*>(ev->data);
                if (end->reason == MPV_END_FILE_REASON_ERROR) {
                    const std::string text = std::string("mpc: the preview cannot be played: ") +
                                             mpv_error_string(end->error);
                    PrintErr(text);
                    status = 1;
                    if (!o.headless) mpv.Command({"show-text", OsdText(text).c_str(), kErrorDurationMs});
                }
                // A reload ends the first load with "stop"; only the real end counts.
                if (o.headless && (end->reason == MPV_END_FILE_REASON_EOF || end->reason == MPV_END_FILE_REASON_ERROR))
                    return status;
                break;
            }
            default:
                break;
            }
        }
        if (source && !engineErrorShown) {
            const std::string error = source->LastError();
            if (!error.empty()) {
                engineErrorShown = true;
                status = 1;
                PrintErr(error);
                if (!o.headless) mpv.Command({"show-text", OsdText(error).c_str(), kErrorDurationMs});
            }
        }
    }
}

int ShowError(const std::string& text, const PlayerOptions& o)
{
    if (o.headless) return 1;
    Mpv mpv;
    SetCommonOptions(mpv, o);
    mpv.SetOption("osc", "no");  // no controls, no idle logo: only the message
    mpv.SetOption("idle", "yes");
    mpv.SetOption("osd-font-size", "28");
    mpv.SetOption("osd-align-x", "left");
    mpv.SetOption("osd-align-y", "top");
    mpv_request_log_messages(mpv.get(), o.logLevel.c_str());
    mpv.Initialize();
    const std::string shown = "Das Skript kann nicht abgespielt werden:\n\n" + OsdText(text) +
                              "\n\n(Fenster schließen oder q drücken)";
    mpv.Command({"show-text", shown.c_str(), kErrorDurationMs});
    for (;;) {
        mpv.WaitForEvents();
        for (;;) {
            const mpv_event* ev = mpv_wait_event(mpv.get(), 0);
            if (ev->event_id == MPV_EVENT_NONE) break;
            if (ev->event_id == MPV_EVENT_LOG_MESSAGE)
                PrintLogMessage(*static_cast<const mpv_event_log_message*>(ev->data));
            if (ev->event_id == MPV_EVENT_SHUTDOWN) return 1;
        }
    }
}

}  // namespace mpc
