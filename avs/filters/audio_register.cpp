// Script bindings of the audio functions: argument unpacking and defaults only; the clips
// are in audio_*.cpp behind audio_filters.h.
#include <cctype>
#include <cmath>
#include <numeric>

#include "avs/filters/audio_filters.h"
#include "avs/core/env.h"

namespace avs {

namespace {

using Args = std::vector<Value>;

std::string Lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, so a char above 127 has to go
    // through unsigned char first.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int PixelTypeFromName(const std::string& name)
{
    const std::string n = Lower(name);
    if (n == "rgb32") return CS_BGR32;
    if (n == "rgb24") return CS_BGR24;
    if (n == "yuy2") return CS_YUY2;
    if (n == "yv12") return CS_YV12;
    throw Error("BlankClip: pixel_type must be \"RGB32\", \"RGB24\", \"YUY2\" or \"YV12\"");
}

int SampleTypeFromName(const std::string& name)
{
    const std::string n = Lower(name);
    if (n == "8bit") return SAMPLE_INT8;
    if (n == "16bit") return SAMPLE_INT16;
    if (n == "24bit") return SAMPLE_INT24;
    if (n == "32bit") return SAMPLE_INT32;
    if (n == "float") return SAMPLE_FLOAT;
    throw Error("BlankClip: sample_type must be \"8bit\", \"16bit\", \"24bit\", \"32bit\" or \"float\"");
}

// BlankClip(c* [length]i [width]i [height]i [pixel_type]s [fps]f [fps_denominator]i
//           [audio_rate]i [channels]i [sample_type]s [clip]c)
Value BlankClipFn(const Args& a, Env&)
{
    // These defaults hold only when no template clip is given: 240 frames at 24 fps, so ten
    // seconds of picture and of 16-bit mono sound.
    VideoInfo vi;
    vi.width = 640;
    vi.height = 480;
    vi.pixel_type = CS_BGR32;
    vi.fps_numerator = 24;
    vi.fps_denominator = 1;
    vi.num_frames = 240;
    vi.audio_samples_per_second = 44100;
    vi.nchannels = 1;
    vi.sample_type = SAMPLE_INT16;

    PClip tmpl;
    if (!a[0].asArray().empty()) tmpl = a[0].asArray().front().asClip();
    // The named clip argument is looked at last and so wins over the first clip of the unnamed
    // list; further clips in that list are ignored.
    if (a[10].isClip()) tmpl = a[10].asClip();
    // Replaces every default at once, including the audio length; the arguments handled below then
    // override single properties of the template.
    if (tmpl) vi = tmpl->GetVideoInfo();

    if (a[1].isInt()) vi.num_frames = std::max(a[1].asInt(), 0);
    if (a[2].isInt()) vi.width = a[2].asInt();
    if (a[3].isInt()) vi.height = a[3].asInt();
    if (vi.width < 0 || vi.height < 0) throw Error("BlankClip: width and height must not be negative");
    if (a[4].isString()) vi.pixel_type = PixelTypeFromName(a[4].asString());
    // An fps_denominator selects this branch even without fps, in which case the numerator already
    // in vi is used: the default 24 with a denominator of 2 gives 12/1. That numerator is taken
    // alone, without the denominator the template had.
    if (a[6].isInt()) {
        // With a denominator the rate is first rounded to an integer numerator.
        const int den = a[6].asInt();
        // Ties go to the even number, so fps=12.5 with a denominator of 1 gives 12/1, while the
        // same 12.5 without a denominator goes to FpsFromFloat and stays exact as 25/2.
        const double fps = a[5].isVoid() ? double(vi.fps_numerator) : std::nearbyint(a[5].asFloat());
        // Tested after rounding, so 0.4 is refused as 0, and written as !(fps > 0) so that NaN
        // fails too. The upper bound is the largest 32-bit unsigned value, which keeps the casts
        // below in range.
        if (den <= 0 || !(fps > 0) || fps > 4294967295.0) throw Error("BlankClip: fps must be greater than 0");
        const uint64_t num = uint64_t(fps);
        const uint64_t g = std::gcd(num, uint64_t(den));
        vi.fps_numerator = unsigned(num / g);
        vi.fps_denominator = unsigned(uint64_t(den) / g);
    } else if (a[5].isInt()) {
        if (a[5].asInt() <= 0) throw Error("BlankClip: fps must be greater than 0");
        vi.fps_numerator = unsigned(a[5].asInt());
        vi.fps_denominator = 1;
    } else if (a[5].isFloat()) {
        FpsFromFloat(a[5].asFloat(), vi.fps_numerator, vi.fps_denominator);
    }
    if (a[7].isInt()) vi.audio_samples_per_second = a[7].asInt();
    if (a[8].isInt()) vi.nchannels = a[8].asInt();
    if (a[9].isString()) vi.sample_type = SampleTypeFromName(a[9].asString());
    // A rate or channel count of zero or less is the way to ask for no audio; all three fields are
    // cleared together so that none of them still describes a track.
    if (vi.audio_samples_per_second <= 0 || vi.nchannels <= 0) {
        vi.audio_samples_per_second = 0;
        vi.nchannels = 0;
        vi.num_audio_samples = 0;
    } else if (vi.HasVideo() || !tmpl) {
        // Sound is made as long as the picture: 240 frames at 24 fps and 44100 Hz give 441000
        // samples. A template without video skips this and keeps its own sample count, whatever
        // length or audio_rate say.
        vi.num_audio_samples = vi.AudioSamplesFromFrames(vi.num_frames);
    }
    // Has to follow the audio length above: with width=0 and no template, the sound still gets its
    // length from num_frames before the frame count is cleared.
    if (!vi.HasVideo()) vi.num_frames = tmpl ? vi.num_frames : 0;
    return MakeBlankClip(vi);
}

// Tone([length]f [frequency]f [samplerate]i [channels]i [type]s [level]f)
Value ToneFn(const Args& a, Env&)
{
    const double length = a[0].isVoid() ? 10.0 : a[0].asFloat();
    const double freq = a[1].isVoid() ? 440.0 : a[1].asFloat();
    const int rate = a[2].isVoid() ? 48000 : a[2].asInt();
    const int channels = a[3].isVoid() ? 2 : a[3].asInt();
    const std::string type = a[4].isVoid() ? std::string("Sine") : a[4].asString();
    const double level = a[5].isVoid() ? 1.0 : a[5].asFloat();
    // Rounds to the nearest sample; the default 10 seconds at 48000 Hz give 480000.
    const double samples = std::trunc(length * rate + 0.5);
    // The limit lies just under 2^53, up to which a double holds every whole number, so the cast
    // to int64_t below is exact. Infinity and NaN are caught by the isfinite test.
    if (!std::isfinite(samples) || samples > 9.0e15) throw Error("Tone: length out of range");
    return MakeTone(int64_t(samples), freq, rate, channels, type, level);
}

// Joins the files in argument order with unaligned splices. The "s+" signature requires at least
// one file, so result is set when the loop ends.
Value WavSourceFn(const Args& a, Env& env)
{
    PClip result;
    for (const Value& file : a[0].asArray()) {
        PClip c = MakeWavSource(env.ResolvePath(file.asString()));
        result = result ? MakeSplice(result, c, false) : c;
    }
    return result;
}

// Folds from the left: clips x, y and z become (x + y) + z. The first clip is an argument of its
// own and the rest arrive as one array, which is what "cc+" describes.
Value SpliceFn(const Args& a, bool aligned)
{
    PClip result = a[0].asClip();
    for (const Value& c : a[1].asArray()) result = MakeSplice(result, c.asClip(), aligned);
    return result;
}

}  // namespace

// Each signature fixes the indices its function reads: a "c*" or "c+" list takes one slot as an
// array, and a bracketed argument that is left out still holds its slot as a void value. Inserting
// an argument therefore shifts every index after it, in BlankClipFn for instance, where clip is
// a[10].
void RegisterAudioFunctions(Env& env)
{
    env.AddFunction({"BlankClip",
                     "c*[length]i[width]i[height]i[pixel_type]s[fps]f[fps_denominator]i[audio_rate]i[channels]i"
                     "[sample_type]s[clip]c",
                     BlankClipFn});
    env.AddFunction({"Tone", "[length]f[frequency]f[samplerate]i[channels]i[type]s[level]f", ToneFn});
    env.AddFunction({"WAVSource", "s+", WavSourceFn});
    env.AddFunction({"AudioDub", "cc", [](const Args& a, Env&) -> Value {
                         return MakeAudioDub(a[0].asClip(), a[1].asClip());
                     }});
    env.AddFunction({"Trim", "cii[pad]b", [](const Args& a, Env&) -> Value {
                         // An omitted pad counts as true; the void test comes first so that asBool
                         // is not called on a void value.
                         return MakeTrim(a[0].asClip(), a[1].asInt(), a[2].asInt(), a[3].isVoid() || a[3].asBool());
                     }});
    env.AddFunction({"UnalignedSplice", "cc+", [](const Args& a, Env&) { return SpliceFn(a, false); }});
    env.AddFunction({"AlignedSplice", "cc+", [](const Args& a, Env&) { return SpliceFn(a, true); }});
    env.AddFunction({"FadeSplice", "cccicii", [](const Args& a, Env&) -> Value {
                         return MakeFadeSplice(a[0].asClip(), a[1].asClip(), a[2].asClip(), a[3].asInt(), a[4].asClip(),
                                               a[5].asInt(), a[6].asInt());
                     }});
    env.AddFunction({"AmplifydB", "cf", [](const Args& a, Env&) -> Value {
                         return MakeAmplifydB(a[0].asClip(), a[1].asFloat());
                     }});
    env.AddFunction({"DelayAudio", "cf", [](const Args& a, Env&) -> Value {
                         return MakeDelayAudio(a[0].asClip(), a[1].asFloat());
                     }});
    env.AddFunction({"ConvertToMono", "c", [](const Args& a, Env&) -> Value { return MakeConvertToMono(a[0].asClip()); }});
    env.AddFunction({"ConvertToStereo", "c", [](const Args& a, Env&) -> Value { return MakeConvertToStereo(a[0].asClip()); }});
    env.AddFunction({"ConvertAudioTo8bit", "c", [](const Args& a, Env&) -> Value {
                         return MakeConvertAudioTo8bit(a[0].asClip());
                     }});
    env.AddFunction({"ConvertAudioTo16bit", "c", [](const Args& a, Env&) -> Value {
                         return MakeConvertAudioTo16bit(a[0].asClip());
                     }});
    env.AddFunction({"ConvertAudioTo24bit", "c", [](const Args& a, Env&) -> Value {
                         return MakeConvertAudioTo24bit(a[0].asClip());
                     }});
    // Here the script name and the Make function differ: ConvertAudioToFloat is
    // MakeConvertToFloat.
    env.AddFunction({"ConvertAudioToFloat", "c", [](const Args& a, Env&) -> Value {
                         return MakeConvertToFloat(a[0].asClip());
                     }});
    env.AddFunction({"ResampleAudio", "ci[denominator]i", [](const Args& a, Env&) -> Value {
                         // The denominator allows fractional rates: 44100000 with 1001 gives a
                         // track labelled 44056 Hz, while the exact ratio drives the conversion.
                         return MakeResampleAudio(a[0].asClip(), a[1].asInt(), a[2].isVoid() ? 1 : a[2].asInt());
                     }});
    env.AddFunction({"TimeStretch", "c[tempo]f[rate]f[pitch]f", [](const Args& a, Env&) -> Value {
                         // Percentages left out become 100, meaning unchanged; indices start at 1
                         // because a[0] is the clip.
                         const auto pct = [&](size_t i) { return a[i].isVoid() ? 100.0 : a[i].asFloat(); };
                         return MakeTimeStretch(a[0].asClip(), pct(1), pct(2), pct(3));
                     }});
}

}  // namespace avs
