#include "programs/mpc/player.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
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

// At the first picture of the first load: sets the audio's delay to that picture's time,
// kept in `delay`. True when the delay is not 0, so the file must be loaded again for the
// audio to start in its place.
bool NeedsReload(Mpv& mpv, double& delay)
{
    double first = 0;
    if (mpv_get_property(mpv.get(), "time-pos", MPV_FORMAT_DOUBLE, &first) < 0) first = 0;
    if (first != 0) mpv_set_property(mpv.get(), "audio-delay", MPV_FORMAT_DOUBLE, &first);
    delay = first;
    return first != 0;
}

// Replaces the loaded file's chapters (a video's own chapters say nothing about the
// script) by the splices' chapters; the track's first sample plays at `delay`.
void SetChapters(Mpv& mpv, const std::vector<Splice>& splices, double delay)
{
    const std::vector<Chapter> chapters = SpliceChapters(splices, 2.0, delay);
    static char kTitle[] = "title";
    static char kTime[] = "time";
    char* keys[] = {kTitle, kTime};
    std::vector<mpv_node> values(chapters.size() * 2);
    std::vector<mpv_node_list> maps(chapters.size());
    std::vector<mpv_node> items(chapters.size());
    for (size_t i = 0; i < chapters.size(); ++i) {
        values[2 * i].format = MPV_FORMAT_STRING;
        values[2 * i].u.string = const_cast<char*>(chapters[i].title.c_str());
        values[2 * i + 1].format = MPV_FORMAT_DOUBLE;
        values[2 * i + 1].u.double_ = chapters[i].seconds;
        maps[i] = mpv_node_list{2, &values[2 * i], keys};
        items[i].format = MPV_FORMAT_NODE_MAP;
        items[i].u.list = &maps[i];
    }
    mpv_node_list list{int(items.size()), items.data(), nullptr};
    mpv_node node;
    node.format = MPV_FORMAT_NODE_ARRAY;
    node.u.list = &list;
    const int rc = mpv_set_property(mpv.get(), "chapter-list", MPV_FORMAT_NODE, &node);
    if (rc < 0) PrintErr(std::string("mpc: mpv refuses the chapters: ") + mpv_error_string(rc));
}

// "mpc: chapter SECONDS TITLE" for each chapter mpv holds, as it holds them.
void ReportChapters(Mpv& mpv)
{
    mpv_node node;
    if (mpv_get_property(mpv.get(), "chapter-list", MPV_FORMAT_NODE, &node) < 0) return;
    if (node.format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < node.u.list->num; ++i) {
            const mpv_node& item = node.u.list->values[i];
            if (item.format != MPV_FORMAT_NODE_MAP) continue;
            double time = 0;
            std::string title;
            for (int k = 0; k < item.u.list->num; ++k) {
                const std::string key = item.u.list->keys[k];
                const mpv_node& v = item.u.list->values[k];
                if (key == "time" && v.format == MPV_FORMAT_DOUBLE) time = v.u.double_;
                if (key == "title" && v.format == MPV_FORMAT_STRING) title = v.u.string;
            }
            std::fprintf(stderr, "mpc: chapter %s %s\n", Number(time).c_str(), title.c_str());
        }
    }
    mpv_free_node_contents(&node);
    std::fflush(stderr);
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
        if (rc < 0) throw fw::Error(fw::ErrorKind::MpvRefusesAudioTrack, {mpv_error_string(rc)}).Spoken("mpc");
    }
    if (source) {
        const int rc = RegisterAudioProtocol(mpv.get(), *source);
        if (rc < 0) throw fw::Error(fw::ErrorKind::MpvRefusesAudioProtocol, {mpv_error_string(rc)}).Spoken("mpc");
    }
    mpv_request_log_messages(mpv.get(), o.logLevel.c_str());
    mpv.Initialize();
    // Like a page: up goes back, down goes on (mpv's own keys have it the other way).
    mpv.Command({"keybind", "PGUP", "add chapter -1"});
    mpv.Command({"keybind", "PGDWN", "add chapter 1"});

    const char* url = preview.kind == Preview::Kind::AudioAlone ? kAudioUrl : preview.videoFile.c_str();
    if (const int rc = mpv.Command({"loadfile", url}); rc < 0)
        throw fw::Error(fw::ErrorKind::MpvCannotLoad, {url, mpv_error_string(rc)}).Spoken("mpc");

    int status = 0;
    bool aligning = align;
    bool started = false;
    bool engineErrorShown = false;
    bool chaptersReported = false;
    double delay = 0;  // when the track's first sample plays
    auto reportChapters = [&] {
        if (o.reportStart && !chaptersReported) ReportChapters(mpv);
        chaptersReported = true;
    };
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
            case MPV_EVENT_FILE_LOADED:
                if (!o.splices.empty()) SetChapters(mpv, o.splices, delay);
                // While aligning, the chapters may move yet (a reload with a delay).
                if (!aligning) reportChapters();
                break;
            case MPV_EVENT_PLAYBACK_RESTART:
                if (aligning) {
                    aligning = false;
                    const bool reload = NeedsReload(mpv, delay);
                    if (!reload) reportChapters();
                    int no = 0;
                    mpv_set_property(mpv.get(), "pause", MPV_FORMAT_FLAG, &no);
                    if (reload) {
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
