// The demo and test-media generator: the demo pair is what it claims to be (pictures, clicks,
// true cut list), the numbered videos decode to the right numbers in every container, and the
// sample-index WAVs hold the documented samples.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "programs/barcode.h"
#include "support/clicks.h"
#include "support/demomedia.h"
#include "support/testutil.h"

namespace {

using fwtest::RunProgram;
using fwtest::TempDir;

// ---- barcode and sample-index signal ----

TEST(Barcode, RoundTripsInEveryPixelLayout)
{
    // One picture layout: its size, the bytes per pixel, and whether the rows are stored from the
    // bottom up.
    struct Case {
        int width, height, bytesPerPixel;
        bool bottomUp;
    };
    // 40 by 8 is the smallest picture used; the next test shows that drawing at width 39 and
    // reading at height 7 are refused. 97 by 33 checks a size that does not divide evenly.
    const Case cases[] = {{192, 112, 1, false}, {64, 48, 1, false}, {40, 8, 1, false},
                          {96, 64, 3, true},    {97, 33, 3, false}, {128, 72, 4, true}};
    for (const Case& c : cases) {
        const ptrdiff_t stride = ptrdiff_t(c.width) * c.bytesPerPixel + 5;  // padded rows
        std::vector<uint8_t> buf(size_t(stride) * size_t(c.height));
        // For bottom-up storage the top row is the last one in memory and the pitch is negative,
        // so top + y * pitch still reaches row y. With 96 by 64 at 3 bytes the stride is 293 and
        // the top row starts at byte 293 * 63 = 18459.
        uint8_t* top = c.bottomUp ? buf.data() + stride * (c.height - 1) : buf.data();
        const ptrdiff_t pitch = c.bottomUp ? -stride : stride;
        // The numbers cover no bits set, a single bit, the low twelve, alternating bits (43690 is
        // 0xAAAA) and all sixteen.
        for (uint32_t n : {0u, 1u, 12u, 4095u, 43690u, 65535u}) {
            ASSERT_TRUE(fwdemo::DrawFrameNumber(top, c.width, c.height, pitch, c.bytesPerPixel, n));
            EXPECT_EQ(fwdemo::ReadFrameNumber(top, c.width, c.height, pitch, c.bytesPerPixel), int(n))
                << c.width << "x" << c.height << " bpp " << c.bytesPerPixel;
        }
    }
}

TEST(Barcode, SurvivesNoiseAndRefusesWhatItCannotRead)
{
    const int w = 96, h = 64;
    std::vector<uint8_t> pic(size_t(w * h));
    ASSERT_TRUE(fwdemo::DrawFrameNumber(pic.data(), w, h, w, 1, 1234));
    // Compression-like damage: everything pulled towards grey and noisy.
    uint32_t seed = 1;
    for (auto& p : pic) {
        // A fixed seed and unsigned wrap-around give the same noise in each run.
        seed = seed * 1103515245u + 12345u;
        const int noise = int((seed >> 16) % 41) - 20;
        // With noise from -20 to 20, a value of 0 ends up between 20 and 60 and 255 between 190
        // and 230. Dark and light stay apart, but neither is pure any more.
        p = uint8_t(std::clamp(40 + p * 170 / 255 + noise, 0, 255));
    }
    EXPECT_EQ(fwdemo::ReadFrameNumber(pic.data(), w, h, w, 1), 1234);

    std::vector<uint8_t> blank(size_t(w * h), 0);
    // A picture without a barcode must give -1 and not pass for number 0.
    EXPECT_EQ(fwdemo::ReadFrameNumber(blank.data(), w, h, w, 1), -1);
    // A flipped data bar breaks the parity.
    ASSERT_TRUE(fwdemo::DrawFrameNumber(pic.data(), w, h, w, 1, 1234));
    // The bars are centred: half the pixels left over by the division lie to their left, and the
    // wanted cell follows 17 cells later.
    const int cell = w / fwdemo::kBarCells;
    const int x0 = (w - cell * fwdemo::kBarCells) / 2 + 17 * cell;  // least significant bit
    for (int y = 0; y < h / 2; ++y)
        for (int x = x0; x < x0 + cell; ++x) pic[size_t(y * w + x)] ^= 0xFF;
    // One inverted cell must give -1 and not a neighbouring number.
    EXPECT_EQ(fwdemo::ReadFrameNumber(pic.data(), w, h, w, 1), -1);

    // Each call is one step past a limit: a width of 39, a number that needs a 17th bit, and a
    // height of 7 rows.
    EXPECT_FALSE(fwdemo::DrawFrameNumber(pic.data(), 39, 8, 39, 1, 1));
    EXPECT_FALSE(fwdemo::DrawFrameNumber(pic.data(), w, h, w, 1, 65536));
    EXPECT_EQ(fwdemo::ReadFrameNumber(pic.data(), w, 7, w, 1), -1);
}

TEST(SampleIndexSignal, WiderFormatsReduceToTheSixteenBitSignal)
{
    // 29999 and 30000 lie on both sides of the point where the signal starts again; the large
    // index checks that the remainder is taken in 64 bits.
    for (int64_t i : {int64_t(0), int64_t(1), int64_t(29999), int64_t(30000), int64_t(123456789)}) {
        for (int c = 0; c < 4; ++c) {
            const int16_t v = fwdemo::IndexSample16(i, c);
            EXPECT_NE(v, 0);
            // Even channels are positive and odd ones negative, so the sign alone tells
            // neighbouring channels apart.
            EXPECT_EQ(v > 0, c % 2 == 0);
            EXPECT_EQ(fwdemo::IndexSample24(i, c), v * 256);
            EXPECT_EQ(fwdemo::IndexSample32(i, c), v * 65536);
            // 32768 is a power of two, so the float conversion loses nothing and an exact
            // comparison is right.
            EXPECT_EQ(fwdemo::IndexSampleFloat(i, c) * 32768.0f, float(v));
            // 128 is silence in unsigned 8-bit WAV, so this is the counterpart of the check
            // against 0 above.
            EXPECT_NE(fwdemo::IndexSample8(i, c), 128);
        }
        // The index comes back only modulo 30000: 123456789 gives 6789.
        EXPECT_EQ(fwdemo::IndexFromSample16(fwdemo::IndexSample16(i, 0)), int(i % 30000));
    }
    EXPECT_NE(fwdemo::IndexSample16(5, 0), -fwdemo::IndexSample16(5, 1));  // a mono mix is not silence
}

// ---- helpers ----

// All pictures of a video's first video stream as 8-bit gray, in decoding order.
std::vector<std::string> DecodeGrayFrames(const std::string& path, int width, int height)
{
    std::string out, err;
    // Passthrough stops ffmpeg from repeating or dropping pictures to reach a constant rate, which
    // would break the numbering the callers check.
    const int rc = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode",
                               "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                              &out, &err);
    EXPECT_EQ(rc, 0) << err;
    const size_t size = size_t(width) * size_t(height);
    // Gray has one byte per pixel, so the output must be whole pictures. The loop below drops a
    // partial one at the end, and this check is what reports it.
    EXPECT_EQ(out.size() % size, 0u);
    std::vector<std::string> frames;
    for (size_t pos = 0; pos + size <= out.size(); pos += size) frames.push_back(out.substr(pos, size));
    return frames;
}

// Decoded pictures have no padding, so the pitch equals the width.
int ReadNumber(const std::string& gray, int width, int height)
{
    return fwdemo::ReadFrameNumber(reinterpret_cast<const uint8_t*>(gray.data()), width, height, width, 1);
}

// Reads four bytes, lowest first, from the highest down, so each step shifts the earlier ones up.
// The bytes are collected unsigned to keep sign extension out. The caller must make sure that at +
// 3 is inside the string.
int32_t Le32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | uint8_t(s[at + size_t(b)]);
    return int32_t(v);
}

// ---- the demo pair ----

struct Manifest {
    // All words after a key are kept in order; "size", for one, is read as width at index 0 and
    // height at index 1.
    std::map<std::string, std::vector<std::string>> values;  // single-valued keys
    // A run of count cut frames from cutFirst that show the uncut pictures from uncutFirst on,
    // both counted from 0.
    struct Segment { int cutFirst, uncutFirst, count; };
    // The numbers of one cut list entry, counted from 1 as in the binary file.
    struct Entry { int cut, cutSync, uncutSync; };
    std::vector<Segment> segments;
    // First uncut picture and number of pictures that the cut version lacks.
    std::vector<std::pair<int, int>> gaps;
    std::vector<Entry> entries;
    // Click positions in samples per channel.
    std::vector<int64_t> uncutClicks, cutClicks;

    // Gives -1 for a key that is absent or has no value, which no expected count can equal. Text
    // that is not a number makes std::stoi throw.
    int Int(const std::string& key) const
    {
        auto it = values.find(key);
        return it == values.end() || it->second.empty() ? -1 : std::stoi(it->second[0]);
    }
};

// The first word of a line chooses where the rest goes. Empty lines and lines starting with # are
// skipped, and an unknown key is stored in values instead of being refused.
Manifest ParseManifest(const std::string& text)
{
    Manifest m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "cut_to_uncut") {
            // Zeroed first, so that a line with too few numbers leaves zeros and not random
            // values.
            Manifest::Segment s{};
            ls >> s.cutFirst >> s.uncutFirst >> s.count;
            m.segments.push_back(s);
        } else if (key == "gap") {
            int a = 0, b = 0;
            ls >> a >> b;
            m.gaps.emplace_back(a, b);
        } else if (key == "entry") {
            Manifest::Entry e{};
            ls >> e.cut >> e.cutSync >> e.uncutSync;
            m.entries.push_back(e);
        } else if (key == "click") {
            std::string which;
            int64_t at = 0;
            ls >> which >> at;
            (which == "cut" ? m.cutClicks : m.uncutClicks).push_back(at);
        } else {
            std::string v;
            while (ls >> v) m.values[key].push_back(v);
        }
    }
    return m;
}

// Holds the parsed manifest in static members, filled once for the suite, so the tests must treat
// it as constant. The media files themselves are reached through File.
class DemoPair : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Made once per run and shared (read only) with the other tests that use the pair.
        const std::string shared = fwtest::SharedDemoPair();
        const std::string out = shared + "/pair";
        // The manifest's presence is taken as proof that the pair was made. The result is only
        // recorded here; SetUp turns it into a failure of each test.
        rc_ = fwtest::FileExists(out + "/manifest.txt") ? 0 : 1;
        stderr_ = "the demo pair was not made";
        stdout_ = fwtest::ReadFile(shared + "/stdout.txt");
        manifest_ = ParseManifest(fwtest::ReadFile(out + "/manifest.txt"));
        // Spreads the segments into one entry per cut frame: a segment starting at uncut picture
        // 48 with count 3 adds 48, 49 and 50. Segments must be listed in cut order, since their
        // position in the list alone decides the cut index.
        for (const auto& s : manifest_.segments)
            for (int i = 0; i < s.count; ++i) cutToUncut_.push_back(s.uncutFirst + i);
    }

    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to index an
    // empty manifest.
    void SetUp() override { ASSERT_EQ(rc_, 0) << stderr_; }
    static std::string File(const std::string& name) { return fwtest::DemoPairFile(name); }

    static inline int rc_ = -1;
    static inline std::string stdout_, stderr_;
    static inline Manifest manifest_;
    static inline std::vector<int> cutToUncut_;  // cut frame index -> uncut picture index
};

TEST_F(DemoPair, LayoutIsConsistent)
{
    const Manifest& m = manifest_;
    EXPECT_EQ(m.Int("uncut_frames"), 2160);
    EXPECT_EQ(fwtest::ReadFile(File("uncut_frames.txt")), "2160\n");
    const int cutFrames = int(cutToUncut_.size());
    EXPECT_EQ(m.Int("cut_frames"), cutFrames);
    EXPECT_EQ(fwtest::ReadFile(File("cut_frames.txt")), std::to_string(cutFrames) + "\n");
    EXPECT_EQ(m.values.at("uncut_fps")[0], "24000/1001");
    EXPECT_EQ(m.values.at("cut_fps")[0], "25/1");

    // The cut version's pictures and the gaps together are every uncut picture exactly once,
    // in order, starting with the 48-frame lead-in that the cut version lacks.
    ASSERT_EQ(m.gaps.size(), 4u);
    EXPECT_EQ(m.gaps[0], std::make_pair(0, 48));
    // Counts how often each uncut picture is accounted for by a gap or by the cut version. A lost
    // picture would end at 0 and a doubled one at 2; the final loop accepts nothing but 1.
    std::vector<int> covered(2160, 0);
    for (const auto& [first, count] : m.gaps)
        for (int i = first; i < first + count; ++i) ++covered[size_t(i)];
    for (size_t j = 0; j < cutToUncut_.size(); ++j) {
        ++covered[size_t(cutToUncut_[j])];
        if (j > 0) {
            EXPECT_GT(cutToUncut_[j], cutToUncut_[j - 1]);
        }
    }
    for (int k = 0; k < 2160; ++k) EXPECT_EQ(covered[size_t(k)], 1) << "uncut picture " << k;
    EXPECT_NE(stdout_.find("cuts.fwc"), std::string::npos);
}

TEST_F(DemoPair, CutListIsTheTrueOne)
{
    const std::string fwc = fwtest::ReadFile(File("cuts.fwc"));
    ASSERT_GE(fwc.size(), 8u);
    EXPECT_EQ(Le32(fwc, 0), 1);
    const int n = Le32(fwc, 4);
    // An 8-byte header and 12 bytes per entry, so 56 bytes for four entries. It has to be fatal,
    // because the loop below reads at offsets computed from n.
    ASSERT_EQ(fwc.size(), 8u + 12u * size_t(n));
    ASSERT_EQ(size_t(n), manifest_.entries.size());
    ASSERT_EQ(n, 4);  // the start and three removed scenes

    // Both rates 23.976 for the merge: 3125 ticks per frame on both sides.
    const int64_t tpf = 3125;
    std::vector<int64_t> cutTick, offset;
    for (int k = 0; k < n; ++k) {
        const int cut = Le32(fwc, 8 + 12 * size_t(k));
        const int cutSync = Le32(fwc, 12 + 12 * size_t(k));
        const int uncutSync = Le32(fwc, 16 + 12 * size_t(k));
        EXPECT_EQ(cut, manifest_.entries[size_t(k)].cut);
        EXPECT_EQ(cutSync, manifest_.entries[size_t(k)].cutSync);
        EXPECT_EQ(uncutSync, manifest_.entries[size_t(k)].uncutSync);
        EXPECT_LT(cut, cutSync);
        // The editor refuses entries whose two sync numbers are equal, so a usable list cannot
        // contain one.
        EXPECT_NE(cutSync, uncutSync);
        // These two limits protect the lookup that follows, which uses cutSync - 1 as an index.
        ASSERT_GE(cutSync, 1);
        ASSERT_LE(size_t(cutSync), cutToUncut_.size());
        // List numbers count from 1 and the lookup table from 0, so both sides subtract one. Both
        // sync numbers must name the same picture.
        EXPECT_EQ(cutToUncut_[size_t(cutSync - 1)], uncutSync - 1) << "entry " << k << " is no sync pair";
        if (k == 0) {
            EXPECT_EQ(cut, 1);
        } else {
            // directly after a gap
            ASSERT_GE(cut, 2);
            // The cut frame before this entry shows a picture that is not the direct predecessor,
            // so something was removed exactly here.
            EXPECT_GT(cutToUncut_[size_t(cut - 1)], cutToUncut_[size_t(cut - 2)] + 1);
            EXPECT_GT(cut, Le32(fwc, 8 + 12 * size_t(k - 1)));
            EXPECT_GT(uncutSync, Le32(fwc, 16 + 12 * size_t(k - 1)));
            EXPECT_GE(cut, Le32(fwc, 12 + 12 * size_t(k - 1)));  // no overlap with the previous range
        }
        // Frame number 1 starts at tick 0, hence the minus one.
        cutTick.push_back(tpf * (cut - 1));
        // How far the uncut version lies behind the cut one from this entry on. For the first
        // entry it is the lead-in of 48 frames, or 150000 ticks.
        offset.push_back(tpf * uncutSync - tpf * cutSync);
    }
    // What the merge makes of it: the track starts with the uncut lead-in, and every later
    // entry inserts exactly the uncut ticks of one missing scene.
    EXPECT_EQ(offset[0], tpf * 48);
    for (int k = 1; k < n; ++k) {
        const auto& gap = manifest_.gaps[size_t(k)];
        // With the previous offset the entry's cut position lands on the start of the removed
        // scene, and with its own offset on the end. The difference between the two is the scene
        // that the merge fills in. Gap 0 is the lead-in, so gap k belongs to entry k.
        EXPECT_EQ(cutTick[size_t(k)] + offset[size_t(k - 1)], tpf * gap.first) << "entry " << k;
        EXPECT_EQ(cutTick[size_t(k)] + offset[size_t(k)], tpf * (gap.first + gap.second)) << "entry " << k;
    }
}

TEST_F(DemoPair, EveryPictureCarriesItsUncutIndex)
{
    const int w = manifest_.Int("size"), h = std::stoi(manifest_.values.at("size")[1]);
    const auto uncut = DecodeGrayFrames(File("uncut.mkv"), w, h);
    ASSERT_EQ(uncut.size(), 2160u);
    for (size_t k = 0; k < uncut.size(); ++k) ASSERT_EQ(ReadNumber(uncut[k], w, h), int(k)) << "uncut frame " << k;
    const auto cut = DecodeGrayFrames(File("cut.mkv"), w, h);
    // Sizes are compared first, so that the loop cannot run past the end of cutToUncut_.
    ASSERT_EQ(cut.size(), cutToUncut_.size());
    for (size_t j = 0; j < cut.size(); ++j)
        ASSERT_EQ(ReadNumber(cut[j], w, h), cutToUncut_[j]) << "cut frame " << j;
}

TEST_F(DemoPair, ClicksMarkTheFramesOfEveryTwelfthUncutPicture)
{
    // One sound file with its samples per picture and the click positions the manifest lists for
    // it.
    struct Track {
        const char* name;
        int samplesPerFrame;
        const std::vector<int64_t>* listed;
    };
    // At 48000 Hz a picture lasts 48000 * 1001 / 24000 = 2002 samples in the uncut version and
    // 48000 / 25 = 1920 in the cut one.
    for (const Track& t : {Track{"uncut.wav", 2002, &manifest_.uncutClicks}, Track{"cut.wav", 1920, &manifest_.cutClicks}}) {
        SCOPED_TRACE(t.name);
        int rate = 0, channels = 0;
        std::vector<int16_t> samples;
        ASSERT_TRUE(fwtest::ReadWav16(File(t.name), rate, channels, samples));
        EXPECT_EQ(rate, 48000);
        ASSERT_EQ(channels, 2);
        const bool isCut = std::string(t.name) == "cut.wav";
        const size_t frames = isCut ? cutToUncut_.size() : 2160;
        EXPECT_EQ(samples.size(), frames * size_t(t.samplesPerFrame) * 2);

        // Worked out from the pictures and not from the manifest, which is then checked against
        // it. Uncut picture 12 gives sample 12 * 2002 = 24024; in the cut file the uncut number
        // decides whether there is a click, and the cut frame's own index decides where.
        std::vector<int64_t> expected;
        for (size_t f = 0; f < frames; ++f)
            if ((isCut ? cutToUncut_[f] : int(f)) % 12 == 0) expected.push_back(int64_t(f) * t.samplesPerFrame);
        EXPECT_EQ(*t.listed, expected);

        const auto found = fwtest::FindClicks(samples.data(), samples.size() / 2, 2, rate, 10000);
        ASSERT_EQ(found.size(), expected.size());
        // FindClicks returns seconds, so the rate turns them back into samples. One sample of
        // difference is allowed.
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NEAR(found[i] * rate, double(expected[i]), 1.0) << "click " << i;
    }
}

TEST(DemoProgram, RefusesBadArgumentsWithoutLeavingFiles)
{
    TempDir dir;
    const std::string keep = dir.file("keep.mkv");
    fwtest::WriteFile(keep, "previous");
    // Apart from the calls without a usable command, each line has one unacceptable part: codec
    // and container that do not fit, an unknown ending, an odd width, a zero denominator, B-frames
    // or a rate the format is not offered with, a folder that does not exist, or a bad or absent
    // length or bit depth.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"nonsense"},
        {"pair"},
        {"video", "-o", dir.file("x.webm"), "--codec", "h264"},
        {"video", "-o", dir.file("x.xyz")},
        {"video", "-o", dir.file("x.mkv"), "--size", "63x48"},
        {"video", "-o", dir.file("x.mkv"), "--fps", "25/0"},
        {"video", "-o", dir.file("x.wmv"), "--bframes", "2"},
        {"video", "-o", dir.file("x.mpg"), "--fps", "7"},  // ffmpeg would substitute 29.97
        {"video", "-o", dir.file("x.avi"), "--bframes", "5"},
        {"video", "-o", dir.file("none/x.mkv")},
        {"wav", "-o", dir.file("x.wav"), "--seconds", "1", "--bits", "12"},
        {"wav", "-o", dir.file("x.wav"), "--seconds", "1,5"},
        {"wav", "-o", dir.file("x.wav")},
    };
    for (const auto& args : bad) {
        std::vector<std::string> argv = {FW_DEMO_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string err;
        EXPECT_NE(RunProgram(argv, nullptr, &err), 0) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(err.empty());
    }
    // Encoding that fails (here: no ffmpeg to be found) leaves the previous file alone.
    std::string err;
    // PATH is replaced by the test folder, which holds no ffmpeg, so the arguments are fine and
    // the failure comes at the encoding step.
    EXPECT_NE(RunProgram({"env", "PATH=" + dir.path(), FW_DEMO_PROGRAM, "video", "-o", keep, "--audio"}, nullptr,
                         &err),
              0);
    EXPECT_NE(err.find("ffmpeg"), std::string::npos) << err;
    EXPECT_TRUE(fwtest::ReadFile(keep) == "previous");
    std::string out;
    // ls -A also lists names with a leading dot, so a temporary file left by any of the runs above
    // would show up here.
    ASSERT_EQ(RunProgram({"ls", "-A", dir.path()}, &out), 0);
    EXPECT_EQ(out, "keep.mkv\n");
}

// ---- numbered videos ----

struct VideoCase {
    const char* file;
    std::vector<std::string> options;
    const char* audioCodec;  // nullptr: no audio track wanted
};

TEST(DemoProgram, NumberedVideosDecodeToTheirNumbers)
{
    // The ending chooses the container; the options vary codec, frame rate, B-frames, key frame
    // distance and sound. The last column is the codec name that ffprobe must report.
    const std::vector<VideoCase> cases = {
        {"a.mkv", {"--fps", "24000/1001"}, nullptr},
        {"b.mkv", {"--bframes", "3", "--gop", "12", "--audio"}, "pcm_s16le"},
        {"c.mp4", {"--bframes", "2", "--audio", "--fps", "30000/1001"}, "aac"},
        {"d.ts", {"--gop", "10", "--audio"}, "mp2"},
        {"e.avi", {"--bframes", "2", "--gop", "12", "--audio"}, "pcm_s16le"},
        {"f.avi", {"--codec", "mpeg4"}, nullptr},
        {"g.wmv", {"--audio"}, "wmav2"},
        {"h.webm", {"--codec", "vp9", "--gop", "12", "--audio"}, "opus"},
        {"i.webm", {"--codec", "vp8"}, nullptr},
        {"j.mpg", {"--bframes", "2", "--audio"}, "mp2"},
        {"k.ts", {"--codec", "mpeg2", "--fps", "24000/1001"}, nullptr},
    };
    TempDir dir;
    const int w = 80, h = 48, frames = 30;
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        std::vector<std::string> argv = {FW_DEMO_PROGRAM, "video", "-o", path, "--frames", std::to_string(frames),
                                         "--size", std::to_string(w) + "x" + std::to_string(h)};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        std::string err;
        ASSERT_EQ(RunProgram(argv, nullptr, &err), 0) << err;
        const auto pics = DecodeGrayFrames(path, w, h);
        ASSERT_EQ(pics.size(), size_t(frames));
        // With B-frames the stored order differs from the display order, so pictures that came out
        // in stored order would fail here.
        for (int k = 0; k < frames; ++k) EXPECT_EQ(ReadNumber(pics[size_t(k)], w, h), k) << "frame " << k;

        std::string codec;
        // A file without sound makes ffprobe print nothing, which leaves the string empty and
        // matches the nullptr cases below.
        RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_name", "-of",
                    "default=noprint_wrappers=1:nokey=1", path},
                   &codec);
        codec = codec.substr(0, codec.find('\n'));  // MPEG-TS lists its streams twice
        EXPECT_EQ(codec, c.audioCodec ? c.audioCodec : "");
    }
    std::string out;
    ASSERT_EQ(RunProgram({"ls", "-A", dir.path()}, &out), 0);
    // ls writes one name per line when its output is not a terminal, so the number of line ends is
    // the number of files.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::ptrdiff_t(cases.size())) << out;  // no leftovers
}

// ---- sample-index WAVs ----

TEST(DemoProgram, SampleIndexWavsHoldTheirIndices)
{
    // One WAV to generate, with the frame count and libsndfile format its header must then show.
    struct Case {
        const char* bits;
        int rate, channels;
        std::vector<std::string> length;
        sf_count_t frames;
        int format;  // SF_FORMAT_* subtype
    };
    // Lengths in seconds are turned into frames by the rate: 0.75 * 48000 = 36000 and 0.1 * 8000 =
    // 800.
    const Case cases[] = {
        {"16", 48000, 2, {"--seconds", "0.75"}, 36000, SF_FORMAT_PCM_16},
        {"8", 22050, 1, {"--samples", "1000"}, 1000, SF_FORMAT_PCM_U8},
        {"24", 44100, 3, {"--samples", "777"}, 777, SF_FORMAT_PCM_24},
        {"32", 8000, 2, {"--seconds", "0.1"}, 800, SF_FORMAT_PCM_32},
        {"float", 96000, 6, {"--samples", "33333"}, 33333, SF_FORMAT_FLOAT},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::string path = dir.file(std::string("s") + c.bits + ".wav");
        std::vector<std::string> argv = {FW_DEMO_PROGRAM, "wav", "-o", path, "--rate", std::to_string(c.rate),
                                         "--channels", std::to_string(c.channels), "--bits", c.bits};
        argv.insert(argv.end(), c.length.begin(), c.length.end());
        std::string err;
        ASSERT_EQ(RunProgram(argv, nullptr, &err), 0) << err;

        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        // libsndfile keeps container and sample type in one number, so this checks both at once.
        EXPECT_EQ(info.format, SF_FORMAT_WAV | c.format);
        EXPECT_EQ(info.samplerate, c.rate);
        ASSERT_EQ(info.channels, c.channels);
        ASSERT_EQ(info.frames, c.frames);
        const bool isFloat = c.format == SF_FORMAT_FLOAT;
        // Frames times channels, because the samples are interleaved.
        std::vector<int> ints(size_t(info.frames * info.channels));
        std::vector<double> reals(ints.size());
        const sf_count_t got = isFloat ? sf_readf_double(f, reals.data(), info.frames)
                                       : sf_readf_int(f, ints.data(), info.frames);
        // Closed before the count is asserted, since a failed ASSERT leaves the test at once.
        sf_close(f);
        ASSERT_EQ(got, info.frames);
        // Differences are counted and checked once per file; a check per sample could print up to
        // 199998 failures for the six-channel file.
        int wrong = 0;
        for (sf_count_t i = 0; i < info.frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch) {
                const size_t at = size_t(i * c.channels + ch);
                if (isFloat) {
                    // Going from float to double is exact, so the values can be compared without a
                    // tolerance.
                    wrong += reals[at] != double(fwdemo::IndexSampleFloat(i, ch));
                } else {
                    // libsndfile scales every integer width to the full 32-bit range.
                    const int expected = c.format == SF_FORMAT_PCM_U8 ? (fwdemo::IndexSample8(i, ch) - 128) * (1 << 24)
                                                                      : fwdemo::IndexSample16(i, ch) * 65536;
                    // One formula serves 16, 24 and 32 bits, because the wider signals are the
                    // 16-bit one times 256 or 65536 and reach the same full-scale value. The 8-bit
                    // value has its midpoint of 128 taken off first.
                    wrong += ints[at] != expected;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
    // The 16-bit file through our own reader too.
    int rate = 0, channels = 0;
    std::vector<int16_t> s;
    ASSERT_TRUE(fwtest::ReadWav16(dir.file("s16.wav"), rate, channels, s));
    // 36000 frames of two channels.
    ASSERT_EQ(s.size(), 72000u);
    EXPECT_EQ(s[0], 1);
    // Channel 0 runs from 1 at frame 0 to 30000 at frame 29999 and then starts again at 1, so it
    // never passes through 0.
    EXPECT_EQ(s[2 * 29999], 30000);
    EXPECT_EQ(s[2 * 30000], 1);
    EXPECT_EQ(s[1], fwdemo::IndexSample16(0, 1));
    // The reader accepts 16-bit samples only and must refuse the 8-bit file.
    EXPECT_FALSE(fwtest::ReadWav16(dir.file("s8.wav"), rate, channels, s));
}

TEST(Clicks, FindsOnsetsWithARefractoryPeriod)
{
    // At 1000 Hz one frame is one millisecond, so the positions below can be read as times.
    const int rate = 1000;
    std::vector<int16_t> s(2 * 1000, 0);
    // Writes len frames of alternating sign into channel 0 of the two-channel buffer; the index 2
    // * i skips channel 1.
    auto burst = [&](int at, int len, int16_t v) {
        for (int i = at; i < at + len; ++i) s[size_t(2 * i)] = (i % 2) ? v : int16_t(-v);
    };
    burst(10, 5, 5000);
    burst(50, 5, 5000);   // within 100 ms of the first: part of it
    burst(200, 3, 5000);
    burst(400, 3, 900);   // below the threshold
    s[2 * 600 + 1] = 30000;  // channel 1 is not looked at
    // 1000 frames, not the 2000 samples in the buffer, and a threshold of 1000, which the burst of
    // 900 does not reach.
    const auto t = fwtest::FindClicks(s.data(), 1000, 2, rate, 1000);
    // The bursts at 10 and 200 remain, each reported at its first frame: 10 / 1000 and 200 / 1000
    // seconds.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_DOUBLE_EQ(t[0], 0.010);
    EXPECT_DOUBLE_EQ(t[1], 0.200);
}

}  // namespace
