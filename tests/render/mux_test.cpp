// The merged track into the uncut video: streams and tags as ffprobe sees them, the new
// track's samples as decoded, the copied packets unchanged, nothing left by a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "render/flacfile.h"
#include "render/mux.h"
#include "render/tracksamples.h"
#include "support/sharedmedia.h"
#include "support/testutil.h"

namespace {

using fwtest::FileExists;
using fwtest::ReadFile;
using fwtest::RunProgram;
using fwtest::TempDir;

// Goes into each ffmpeg call below that writes media: one thread and no version or time stamps, so
// that repeated runs give the same bytes. ffmpeg applies options to the next file named, so these
// are inserted before the output path is pushed.
const std::vector<std::string> kBitexact = {"-threads", "1", "-filter_threads", "1", "-fflags", "+bitexact",
                                             "-flags", "+bitexact"};

// Videos with their own audio (one with a subtitle track as well, one whose audio starts
// before its first picture) and 2 s tracks at every depth the renderer writes.
std::string Media()
{
    // The order of the steps matters: vs.mkv, vt.mkv and vc.mp4 are all made from v.mkv, and the
    // last two also need cover.png. A failed ASSERT leaves only this lambda; Media still returns
    // its path.
    return fwtest::SharedMedia("mux_media", [](const std::string& path) {
        std::filesystem::create_directories(path);
        std::string err;
        // 50 frames at 25 per second make 2 s, the length of the tracks below, so the pairs match
        // in duration. The B-frames make the order of packets in the file differ from the order of
        // display.
        for (const char* video : {"v.mkv", "va.ts"}) {
            ASSERT_EQ(RunProgram({FW_DEMO_PROGRAM, "video", "-o", path + "/" + video, "--frames", "50", "--fps", "25",
                                  "--codec", "h264", "--bframes", "2", "--audio"},
                                 nullptr, &err),
                      0)
                << err;
        }
        fwtest::WriteFile(path + "/subs.srt", "1\n00:00:00,500 --> 00:00:01,000\nHallo\n\n");
        // Mapping input 0 before input 1 puts the subtitle behind the video and its audio, as the
        // third stream. -nostdin keeps ffmpeg from reading the terminal of the test run.
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path + "/v.mkv", "-i",
                                         path + "/subs.srt", "-map", "0", "-map", "1", "-c", "copy", "-c:s", "srt"};
        argv.insert(argv.end(), kBitexact.begin(), kBitexact.end());
        argv.push_back(path + "/vs.mkv");
        ASSERT_EQ(RunProgram(argv, nullptr, &err), 0) << err;
        // Attachments: a font and a cover picture in Matroska, a cover without a name in MP4.
        const char font[] = "\0\1\0\0 not a real font, but its bytes";
        // The length is passed because the bytes begin with a zero, at which a plain C string
        // would end at once. sizeof also counts the closing zero, hence the minus one.
        fwtest::WriteFile(path + "/font.ttf", std::string(font, sizeof font - 1));
        argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1"};
        argv.insert(argv.end(), kBitexact.begin(), kBitexact.end());
        argv.push_back(path + "/cover.png");
        ASSERT_EQ(RunProgram(argv, nullptr, &err), 0) << err;
        // s:t:0 and s:t:1 count the attachments in the order of the -attach options, so the font
        // and the picture each get their own MIME type.
        argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path + "/v.mkv", "-map", "0", "-c", "copy",
                "-attach", path + "/font.ttf", "-metadata:s:t:0", "mimetype=application/x-truetype-font",
                "-attach", path + "/cover.png", "-metadata:s:t:1", "mimetype=image/png"};
        argv.insert(argv.end(), kBitexact.begin(), kBitexact.end());
        argv.push_back(path + "/vt.mkv");
        ASSERT_EQ(RunProgram(argv, nullptr, &err), 0) << err;
        // Only the pictures of v.mkv are mapped, so the cover becomes the second video stream, the
        // v:1 that the disposition addresses.
        argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path + "/v.mkv", "-i", path + "/cover.png",
                "-map", "0:v", "-map", "1", "-c", "copy", "-disposition:v:1", "attached_pic"};
        argv.insert(argv.end(), kBitexact.begin(), kBitexact.end());
        argv.push_back(path + "/vc.mp4");
        ASSERT_EQ(RunProgram(argv, nullptr, &err), 0) << err;
        // The 32-bit file serves the refusals alone; the other three are tracks that can be
        // stored.
        for (const char* bits : {"16", "24", "float", "32"}) {
            ASSERT_EQ(RunProgram({FW_DEMO_PROGRAM, "wav", "-o", path + "/t" + bits + ".wav", "--seconds", "2", "--rate",
                                  "48000", "--channels", "2", "--bits", bits},
                                 nullptr, &err),
                      0)
                << err;
        }
    });
}

// Returns whatever the tool printed even if it failed, since a function with a result cannot
// ASSERT; the test is marked as failed all the same.
std::string Output(const std::vector<std::string>& argv)
{
    std::string out, err;
    EXPECT_EQ(RunProgram(argv, &out, &err), 0) << argv[0] << ": " << err;
    return out;
}

// One line per stream: "type codec default language title".
std::vector<std::string> Streams(const std::string& file)
{
    // The compact form without section names and keys gives bare values, as in
    // "flac|audio|1|deu|Dub". A tag that is absent leaves no empty field, so a stream without tags
    // is just "h264|video|0".
    const std::string out = Output({"ffprobe", "-v", "error", "-show_entries",
                                 "stream=codec_type,codec_name:stream_disposition=default:stream_tags=language,title",
                                 "-of", "compact=p=0:nk=1", file});
    std::vector<std::string> lines;
    std::istringstream in(out);
    // Blank lines are skipped so that the size of the vector is the number of streams.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The data hashes of one stream's packets, in file order.
std::string PacketHashes(const std::string& file, const std::string& stream)
{
    // One hash per packet and line: equal texts mean the same packets in the same order, but say
    // nothing about their timestamps.
    return Output({"ffprobe", "-v", "error", "-select_streams", stream, "-show_packets", "-show_data_hash", "md5",
                "-show_entries", "packet=data_hash", "-of", "csv=p=0", file});
}

// The samples of one audio stream, decoded to 32-bit integers (left-aligned).
std::string Decoded(const std::string& file, const std::string& stream)
{
    // With 32 bits as the common form, tracks of different depth can be compared byte by byte. The
    // raw samples come through standard output into a string, which may hold zero bytes.
    return Output({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", stream, "-f", "s32le", "-"});
}

// The file's attachments as the demuxer gives them (attachment streams and attached
// pictures): "name|MIME type|MD5 of the bytes", sorted.
std::vector<std::string> Attached(const std::string& file)
{
    // Two kinds of stream have to be told apart. A real attachment keeps its bytes in the
    // extradata, whose hash this call already prints; an attached picture is a video stream whose
    // bytes are a packet, so it takes a second call.
    const std::string out = Output({"ffprobe", "-v", "error", "-show_data_hash", "md5", "-show_entries",
                                    "stream=index,codec_type,extradata_hash:stream_disposition=attached_pic:"
                                    "stream_tags=filename,mimetype",
                                    "-of", "compact=p=0:nk=1", file});
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // getline yields no field after a trailing separator, so a line can be shorter than
        // expected; the sizes are checked before any index is used.
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
        // index|type|extradata hash (absent when none)|attached_pic|filename|mimetype
        if (f.size() >= 4 && f[1] == "attachment" && f.size() >= 6) {
            // Puts name and type first and the hash last, the same layout as for the pictures
            // below.
            found.push_back(f[4] + "|" + f[5] + "|" + f[2]);
        } else if (f.size() >= 3 && f[1] == "video") {
            // Without extradata the hash field is missing and all later fields move up by one: in
            // "2|video|MD5:...|1" the flag is field 3, in "2|video|1" it is field 2.
            const bool hasHash = f[2].rfind("MD5:", 0) == 0;
            const size_t at = hasHash ? 3 : 2;
            // A flag other than 1 means the film itself, which is no attachment.
            if (f.size() <= at || f[at] != "1") continue;
            // f[0] is the stream's index in the whole file, so it selects exactly this picture
            // even when other video streams exist.
            std::string hash = Output({"ffprobe", "-v", "error", "-select_streams", f[0], "-show_packets",
                                       "-show_data_hash", "md5", "-show_entries", "packet=data_hash", "-of",
                                       "csv=p=0", file});
            while (!hash.empty() && hash.back() == '\n') hash.pop_back();
            // A missing name or type becomes an empty text, so a bare cover gives "||" and its
            // hash.
            found.push_back((f.size() > at + 1 ? f[at + 1] : "") + "|" + (f.size() > at + 2 ? f[at + 2] : "") + "|" + hash);
        }
    }
    // Sorting makes the comparison independent of the order in which a container lists its
    // attachments.
    std::sort(found.begin(), found.end());
    return found;
}

// No temporary file of a writer is left in `dir`.
void ExpectNoPartFiles(const std::string& dir)
{
    // Looks only at names directly in the folder, and only at their beginning, since rfind starts
    // at position 0.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind(".framewright-", 0), std::string::npos) << e.path();
}

// A request that is valid as it stands, from which each test changes what it needs. keepTracks is
// left at the default of MuxRequest, so tests that depend on it set it themselves.
MuxRequest Request(const std::string& video, const std::string& audio, const std::string& output)
{
    MuxRequest r;
    r.video = video;
    r.audio = audio;
    r.output = output;
    r.language = "deu";
    r.title = "Deutsch (Framewright)";
    return r;
}

TEST(MuxTrack, CopiesTheVideoAndAddsTheTrackAsTheOnlyDefault)
{
    const std::string m = Media();
    TempDir dir;
    struct Case {
        bool keep;
        std::vector<std::string> streams;
    };
    // The new track follows the video in both cases and is the only line with a 1 in the default
    // field; the kept streams come behind it.
    const Case cases[] = {
        {false, {"h264|video|0", "flac|audio|1|deu|Deutsch (Framewright)"}},
        {true,
         {"h264|video|0", "flac|audio|1|deu|Deutsch (Framewright)", "pcm_s16le|audio|0", "subrip|subtitle|0"}},
    };
    // Makes sure the source really has audio and subtitles that could be kept or dropped.
    ASSERT_EQ(Streams(m + "/vs.mkv").size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        MuxRequest r = Request(m + "/vs.mkv", m + "/t16.wav", dir.file("out.mkv"));
        r.keepTracks = c.keep;
        const MuxResult result = MuxTrack(r);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_FALSE(result.rounded);
        // Only a "|und" at the very end is cut, so "h264|video|0|und" becomes "h264|video|0",
        // while the new track, whose line ends with its title, stays as it is.
        std::vector<std::string> got = Streams(r.output);
        // ffprobe adds an "und" language to streams without one in some versions.
        for (std::string& s : got)
            if (s.size() > 4 && s.compare(s.size() - 4, 4, "|und") == 0) s.resize(s.size() - 4);
        EXPECT_EQ(got, c.streams);
        ExpectNoPartFiles(dir.path());
    }
}

// Fonts and cover pictures stay with the kept tracks, byte for byte under their names and
// MIME types; a cover that came without a name (MP4's) gets one. --only-new-track drops them.
TEST(MuxTrack, KeepsTheAttachmentsWithTheOtherTracks)
{
    const std::string m = Media();
    TempDir dir;
    // The expected list is read from the source with the same helper, so both sides have the same
    // form and only a real change can differ.
    const std::vector<std::string> source = Attached(m + "/vt.mkv");
    ASSERT_EQ(source.size(), 2u);
    std::vector<std::string> cover = Attached(m + "/vc.mp4");
    ASSERT_EQ(cover.size(), 1u);
    // The next line cuts off two characters, which is right only if both name and type are empty.
    ASSERT_EQ(cover[0].rfind("||", 0), 0u) << cover[0];
    // "||MD5:..." turns into "cover.png|image/png|MD5:...": name and type are filled in, the bytes
    // must stay the same.
    cover[0] = "cover.png|image/png|" + cover[0].substr(2);
    struct Case {
        const char* video;
        bool keep;
        std::vector<std::string> attached;
    };
    const Case cases[] = {
        {"vt.mkv", true, source},
        {"vt.mkv", false, {}},
        {"vc.mp4", true, cover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.video) + (c.keep ? " kept" : " only the new track"));
        MuxRequest r = Request(m + "/" + c.video, m + "/t16.wav", dir.file("out.mkv"));
        r.keepTracks = c.keep;
        const MuxResult result = MuxTrack(r);
        ASSERT_TRUE(result.ok) << result.error;
        // front() is evaluated only if the expectation fails, and then the list has an entry.
        EXPECT_TRUE(result.notes.empty()) << result.notes.front();
        EXPECT_EQ(Attached(r.output), c.attached);
        // The attachments are no track: the video and the new track stay the first two.
        const std::vector<std::string> streams = Streams(r.output);
        ASSERT_GE(streams.size(), 2u);
        // Compares the beginning only, as the title follows the language.
        EXPECT_EQ(streams[1].rfind("flac|audio|1|deu", 0), 0u) << streams[1];
    }
}

TEST(MuxTrack, CopiesThePacketsOfTheKeptStreamsUnchanged)
{
    const std::string m = Media();
    TempDir dir;
    MuxRequest r = Request(m + "/vs.mkv", m + "/t24.wav", dir.file("out.mkv"));
    r.keepTracks = true;
    const MuxResult result = MuxTrack(r);
    ASSERT_TRUE(result.ok) << result.error;
    // These two keep their place among the streams of their type, so the same selector works for
    // source and output.
    for (const char* stream : {"v:0", "s:0"}) {
        SCOPED_TRACE(stream);
        const std::string source = PacketHashes(m + "/vs.mkv", stream);
        // Two empty lists would be equal too, so there must be packets to compare.
        EXPECT_FALSE(source.empty());
        EXPECT_EQ(PacketHashes(r.output, stream), source);
    }
    // The new track is the first audio stream, which moves the video's own audio from a:0 to a:1.
    EXPECT_EQ(PacketHashes(r.output, "a:1"), PacketHashes(m + "/vs.mkv", "a:0"));
}

// Integer tracks come back bit for bit; a floating-point one as its samples rounded once
// to 24 bits, and the result says so.
TEST(MuxTrack, TheNewTrackDecodesToTheTracksSamples)
{
    const std::string m = Media();
    TempDir dir;
    for (const char* bits : {"16", "24", "float"}) {
        SCOPED_TRACE(bits);
        const std::string wav = m + "/t" + bits + ".wav";
        const MuxResult result = MuxTrack(Request(m + "/v.mkv", wav, dir.file("out.mkv")));
        ASSERT_TRUE(result.ok) << result.error;
        // The new track comes before any kept audio, so 0:a:0 is the right stream whether or not
        // other tracks are kept.
        const std::string got = Decoded(dir.file("out.mkv"), "0:a:0");
        std::string want;
        if (std::string(bits) == "float") {
            EXPECT_TRUE(result.rounded);
            const std::string floats = Output({"ffmpeg", "-nostdin", "-v", "error", "-i", wav, "-f", "f32le", "-"});
            // Rebuilds the expected bytes from the WAV's own floats, four at a time; an incomplete
            // rest would be left out.
            for (size_t at = 0; at + 4 <= floats.size(); at += 4) {
                float f;
                // Copied instead of cast, because a position in a string need not be aligned for a
                // float.
                std::memcpy(&f, floats.data() + at, 4);
                // A 24-bit value sits in the upper bits of the 32-bit output: 0.5 rounds to
                // 4194304 and becomes 1073741824. If the writer rounded twice or dithered, some
                // samples would differ from this.
                const uint32_t v = uint32_t(FloatSampleTo24(f)) << 8;
                want.append(reinterpret_cast<const char*>(&v), 4);
            }
        } else {
            EXPECT_FALSE(result.rounded);
            want = Decoded(wav, "0:a:0");
        }
        // Without this, two decodes that both gave nothing would count as equal.
        ASSERT_FALSE(want.empty());
        // Checked apart from the contents, to tell a track of the wrong length from one with wrong
        // samples.
        EXPECT_EQ(got.size(), want.size());
        // Not EXPECT_EQ, which would put the raw bytes of the track into the log.
        EXPECT_TRUE(got == want) << "the decoded track differs from the WAV";
    }
}

// The track's first sample plays with the first picture, also when the file's own audio
// starts before it (a transport stream).
TEST(MuxTrack, AFlacTrackComesBackBitExact)
{
    const std::string m = Media();
    TempDir dir;
    std::string error;
    bool rounded = true;
    // The track passes through two writers, first into a FLAC file and then into the video. The
    // result is compared with the WAV at the start of the chain, so a loss in either step shows.
    ASSERT_TRUE(WriteFlacFile(m + "/t24.wav", dir.file("t.flac"), &rounded, &error)) << error;
    const MuxResult result = MuxTrack(Request(m + "/v.mkv", dir.file("t.flac"), dir.file("out.mkv")));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.rounded);
    const std::string want = Decoded(m + "/t24.wav", "0:a:0");
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(Decoded(dir.file("out.mkv"), "0:a:0") == want);
}

TEST(MuxTrack, TheTrackStartsWithTheFirstPicture)
{
    const std::string m = Media();
    TempDir dir;
    for (const char* video : {"v.mkv", "va.ts"}) {
        SCOPED_TRACE(video);
        const MuxResult result = MuxTrack(Request(m + "/" + video, m + "/t16.wav", dir.file("out.mkv")));
        ASSERT_TRUE(result.ok) << result.error;
        // Takes the lowest time instead of the first line, as packets are listed in decoding
        // order, which B-frames make different from the order of display.
        auto first = [&](const std::string& stream) {
            const std::string out = Output({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                         "packet=pts_time", "-of", "csv=p=0", dir.file("out.mkv")});
            // Stays this large if the stream has no packets, so a missing track is far from the
            // first picture and fails the comparison.
            double lowest = 1e9;
            std::istringstream in(out);
            for (std::string line; std::getline(in, line);)
                if (!line.empty()) lowest = std::min(lowest, std::stod(line));
            return lowest;
        };
        // Matroska usually stores times in whole milliseconds, so rounding can put the two 1 ms
        // apart: 0.080 against 0.081 passes, 0.080 against 0.082 does not.
        EXPECT_NEAR(first("a:0"), first("v:0"), 0.0015);
    }
}

TEST(MuxTrack, ReportsProgressOnceEachUpTo100)
{
    const std::string m = Media();
    TempDir dir;
    std::vector<int> seen;
    const MuxResult result =
        MuxTrack(Request(m + "/v.mkv", m + "/t16.wav", dir.file("out.mkv")), [&](int p) { seen.push_back(p); });
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    // Strictly rising, so no value is reported twice; from 0 to 100 that allows at most 101 calls.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
}

// A refused or failed mux writes nothing: no output, a file that stood there unchanged,
// no temporary file beside it.
TEST(MuxTrack, AFailureLeavesNoFileAndThePreviousOneUnchanged)
{
    const std::string m = Media();
    TempDir dir;
    const std::string video = dir.file("v.mkv"), audio = dir.file("t.wav");
    // Private copies, since several cases name an input as the output.
    fwtest::WriteFile(video, ReadFile(m + "/v.mkv"));
    fwtest::WriteFile(audio, ReadFile(m + "/t16.wav"));
    ASSERT_EQ(::symlink(audio.c_str(), dir.file("link.wav").c_str()), 0);
    const std::string before = "a file that was here before";
    // Set before the call, so the mux meets the request to stop at its first look at it.
    std::atomic<bool> cancelled{true};
    struct Case {
        const char* name;
        MuxRequest request;
        const std::atomic<bool>* cancel = nullptr;
    };
    // Starts from a valid request and changes one thing, so a refusal can be put down to that
    // change. The empty change is for the cancelled case, where the request itself is sound.
    auto with = [&](auto change) {
        MuxRequest r = Request(video, audio, dir.file("out.mkv"));
        change(r);
        return r;
    };
    // The first three rows reach an input by its own path, through a symbolic link and by another
    // spelling, so the paths must be compared as files and not as text. The video used as the
    // track does contain sound, yet it is refused.
    const std::vector<Case> cases = {
        {"output is the video", with([&](MuxRequest& r) { r.output = video; })},
        {"output is the track through a link", with([&](MuxRequest& r) { r.output = dir.file("link.wav"); })},
        {"output is the track by another name", with([&](MuxRequest& r) { r.output = dir.path() + "/./t.wav"; })},
        {"language not a code", with([](MuxRequest& r) { r.language = "Deutsch"; })},
        {"language in capitals", with([](MuxRequest& r) { r.language = "DEU"; })},
        {"no track file", with([&](MuxRequest& r) { r.audio = dir.file("missing.wav"); })},
        {"32-bit integer track", with([&](MuxRequest& r) { r.audio = m + "/t32.wav"; })},
        {"track that is no audio", with([&](MuxRequest& r) { r.audio = video; })},
        {"video without pictures", with([&](MuxRequest& r) { r.video = audio; })},
        {"no video file", with([&](MuxRequest& r) { r.video = dir.file("missing.mkv"); })},
        {"output folder missing", with([&](MuxRequest& r) { r.output = dir.file("no/out.mkv"); })},
        {"output is a folder", with([&](MuxRequest& r) { r.output = dir.path(); })},
        {"cancelled", with([](MuxRequest&) {}), &cancelled},
    };
    // Read before the loop, so that each case is compared with the untouched inputs.
    const std::string videoBytes = ReadFile(video), audioBytes = ReadFile(audio);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored for each case, so damage done by one row cannot hide in the next.
        fwtest::WriteFile(dir.file("out.mkv"), before);
        const MuxResult result = MuxTrack(c.request, {}, c.cancel);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(ReadFile(dir.file("out.mkv")), before);
        EXPECT_EQ(ReadFile(video), videoBytes);
        EXPECT_EQ(ReadFile(audio), audioBytes);
        EXPECT_FALSE(FileExists(dir.file("no/out.mkv")));
        ExpectNoPartFiles(dir.path());
    }
    // In the loop a file always stood at the output path; here there is none, and a cancelled mux
    // must not create one.
    std::filesystem::remove(dir.file("out.mkv"));
    const MuxResult result = MuxTrack(with([](MuxRequest&) {}), {}, &cancelled);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(FileExists(dir.file("out.mkv")));
}

// ------------------------------------------------------------------ framewright-cli mux

struct Cli {
    int status;
    // Standard error alone is kept, as progress, notes and error messages are all looked for
    // there.
    std::string err;
};

Cli RunCli(std::vector<std::string> args)
{
    // The program and its subcommand go in front, so the tests list only the options of mux. The
    // vector is taken by value and can be changed here.
    args.insert(args.begin(), {FW_CLI_PROGRAM, "mux"});
    Cli c;
    c.status = RunProgram(args, nullptr, &c.err);
    return c;
}

TEST(MuxCommand, WritesTheFileWithProgressAndSaysWhenItRounded)
{
    const std::string m = Media();
    TempDir dir;
    const std::string out = dir.file("film.mkv");
    // Language and title differ from the defaults, so finding them in the output shows that the
    // options were passed on.
    Cli c = RunCli({"--video", m + "/vs.mkv", "--audio", m + "/t16.wav", "--language", "eng", "--title", "Dub",
                    "--keep-tracks", "-o", out});
    ASSERT_EQ(c.status, 0) << c.err;
    // Not a terminal: a line at every tenth, not one per percent.
    std::string tenths;
    for (int p = 10; p <= 100; p += 10) tenths += "mux: " + std::to_string(p) + "%\n";
    // The ten lines from "mux: 10%" to "mux: 100%" must open the output without a break, so a
    // message before or between them fails the test.
    EXPECT_EQ(c.err.substr(0, tenths.size()), tenths) << c.err;
    EXPECT_EQ(c.err.find("mux: 11%"), std::string::npos) << c.err;
    // A 16-bit track is stored unchanged, so there must be no word about rounding.
    EXPECT_EQ(c.err.find("24-bit"), std::string::npos) << c.err;
    const std::vector<std::string> streams = Streams(out);
    // Video, new track, the old audio and the subtitle.
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[1], "flac|audio|1|eng|Dub");

    // The defaults, as script --wav OUT.mkv delivers: the new track first, the default one,
    // tagged deu, the video's own audio after it; --only-new-track leaves that out.
    c = RunCli({"--video", m + "/v.mkv", "--audio", m + "/tfloat.wav", "-o", out});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.err.find("mux: The track holds floating-point samples"), std::string::npos) << c.err;
    const std::vector<std::string> kept = Streams(out);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1].rfind("flac|audio|1|deu", 0), 0u) << kept[1];
    // The 0 is the default flag: the old audio is kept but no longer chosen by players.
    EXPECT_NE(kept[2].find("|audio|0"), std::string::npos) << kept[2];
    c = RunCli({"--video", m + "/v.mkv", "--audio", m + "/tfloat.wav", "--only-new-track", "-o", out});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(Streams(out).size(), 2u);
}

// Status 2 stands for arguments that are refused, among them an output that is the track itself;
// status 1 for inputs or outputs that turn out to be unusable.
TEST(MuxCommand, BadArgumentsAndFailuresWriteNothing)
{
    const std::string m = Media();
    TempDir dir;
    const std::string out = dir.file("film.mkv");
    const std::string fifo = dir.file("fifo"), empty = dir.file("empty.wav"), longer = dir.file("longer.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fwtest::WriteWav16(empty, 48000, 2, {});
    // Four seconds of silence: 4 * 48000 frames of two channels are 384000 samples.
    fwtest::WriteWav16(longer, 48000, 2, std::vector<int16_t>(size_t(4 * 48000 * 2), 0));
    // The video cut down to its headers: everything from its first cluster on is gone.
    const std::string noPictures = dir.file("nopictures.mkv");
    const std::string whole = fwtest::ReadFile(m + "/v.mkv");
    // The search text has no zero byte, so all four bytes are compared; find returns their first
    // place in the file.
    const size_t cluster = whole.find("\x1f\x43\xb6\x75");
    ASSERT_NE(cluster, std::string::npos);
    // Keeps what lies before that place, a file that still announces a video stream but has no
    // pictures.
    fwtest::WriteFile(noPictures, whole.substr(0, cluster));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {{"--video", m + "/v.mkv", "-o", out}, 2},
        {{"--video", m + "/v.mkv", "--audio", m + "/t16.wav"}, 2},
        {{"--video", m + "/v.mkv", "--audio", m + "/t16.wav", "-o", out, "--language", "german"}, 2},
        {{"--video", m + "/v.mkv", "--audio", m + "/t16.wav", "-o", out, "--speed", "2"}, 2},
        {{"--video", m + "/v.mkv", "--audio", m + "/t16.wav", "-o", m + "/t16.wav"}, 2},
        {{"--video", m + "/v.mkv", "--audio", m + "/t32.wav", "-o", out}, 1},
        {{"--video", m + "/t16.wav", "--audio", m + "/t16.wav", "-o", out}, 1},
        // Inputs that are no regular file are refused before they are read (a FIFO would block).
        {{"--video", m + "/v.mkv", "--audio", fifo, "-o", out}, 1},
        {{"--video", fifo, "--audio", m + "/t16.wav", "-o", out}, 1},
        {{"--video", m + "/v.mkv", "--audio", empty, "-o", out}, 1},
        {{"--video", noPictures, "--audio", m + "/t16.wav", "-o", out}, 1},
        // Two seconds of pictures against four of sound.
        {{"--video", m + "/v.mkv", "--audio", longer, "-o", out}, 1},
        // An output that is no regular file stays what it is.
        {{"--video", m + "/v.mkv", "--audio", m + "/t16.wav", "-o", fifo}, 1},
    };
    for (const Case& c : cases) {
        // Names a failing case by its first two option values; a row with fewer arguments is cut
        // short instead of read past its end.
        SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 3 ? c.args[3] : ""));
        const Cli r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(r.err.empty());
        // No row may create this file, and it is not removed in between, so a file left by one row
        // also fails the rows after it.
        EXPECT_FALSE(FileExists(out));
        ExpectNoPartFiles(dir.path());
    }
    // A writer that renames a finished file over its target would have replaced the FIFO, so its
    // type is looked at again.
    struct stat st;
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Asked for, the longer track is written all the same.
    const Cli r = RunCli({"--video", m + "/v.mkv", "--audio", longer, "--allow-length-mismatch", "-o", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(FileExists(out));
}

// Damage the demuxer reads past and only logs is refused on its own, also where the length
// of the track would be let pass.
TEST(MuxCommand, AVideoCutOffOrDamagedIsRefusedWhateverItsLength)
{
    const std::string m = Media();
    TempDir dir;
    const std::string whole = fwtest::ReadFile(m + "/v.mkv");
    std::string damaged = whole;
    // Replaces 3000 bytes by as many others, so the file keeps its size and only its contents are
    // wrong.
    damaged.replace(whole.size() / 2, 3000, 3000, '\xff');
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut off halfway", whole.substr(0, whole.size() / 2)},
        {"bytes overwritten halfway", damaged},
    };
    const std::string out = dir.file("film.mkv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string video = dir.file("v.mkv");
        fwtest::WriteFile(video, c.bytes);
        // With the option the length check no longer refuses the file, so the same message in both
        // rounds shows that the damage is found by itself.
        for (const bool allow : {false, true}) {
            std::vector<std::string> args = {"--video", video, "--audio", m + "/t16.wav", "-o", out};
            if (allow) args.push_back("--allow-length-mismatch");
            const Cli r = RunCli(args);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("cannot be read to its end"), std::string::npos) << r.err;
            EXPECT_FALSE(FileExists(out));
            ExpectNoPartFiles(dir.path());
        }
        // The input must come out of both runs as it was, even though it could not be used.
        EXPECT_EQ(fwtest::ReadFile(video), c.bytes);
    }
}

}  // namespace
