// The script engine: tokenizer, parser and evaluator on arbitrary text, then a little of
// the result's audio and its first and last frame. The file sources (WAVSource, AviSource,
// DirectShowSource, Import) are replaced by generated clips, so a fuzzed script cannot
// touch files; everything else is the engine as the renderer runs it. Any avs::Error is a
// fine outcome; a crash, a sanitizer report, a hang or a runaway allocation is not.
#include <cstdlib>
#include <vector>

#include "avs/core/env.h"

namespace {

using avs::Value;
using Args = std::vector<Value>;

// Stand-ins with the sources' signatures: a short stereo tone for a WAV file, a small
// clip with video and audio for a video file, and a fixed small script for Import.
void ReplaceSources(avs::Env& env)
{
    auto wav = [](const Args&, avs::Env& e) -> Value {
        return e.Evaluate("Tone(length=0.5, samplerate=8000, channels=2).ConvertAudioTo16bit()", "[wav]");
    };
    auto video = [](const Args&, avs::Env& e) -> Value {
        return e.Evaluate(
            "AudioDub(BlankClip(length=25, width=32, height=24, fps=25, pixel_type=\"RGB24\"), "
            "Tone(length=1, samplerate=8000, channels=2))",
            "[video]");
    };
    env.ReplaceFunction({"WAVSource", "s+", wav});
    env.ReplaceFunction({"AviSource", "s[audio]b[pixel_type]s", video});
    env.ReplaceFunction({"DirectShowSource", "s[fps]f[seek]b[audio]b[video]b", video});
    env.ReplaceFunction({"Import", "s+", [](const Args&, avs::Env& e) -> Value {
                             return e.Evaluate("imported = 1\nTone(length=0.2, samplerate=8000)", "[import]");
                         }});
}

void Exercise(const avs::PClip& clip)
{
    const avs::VideoInfo& vi = clip->GetVideoInfo();
    if (vi.HasAudio()) {
        const int64_t frameBytes = vi.BytesPerAudioSample();
        if (frameBytes <= 0) std::abort();
        constexpr int64_t kCount = 2048;
        std::vector<uint8_t> buf(size_t(kCount * frameBytes));
        clip->GetAudio(buf.data(), 0, kCount);
        clip->GetAudio(buf.data(), vi.num_audio_samples - kCount / 2, kCount);
        clip->GetAudio(buf.data(), -kCount / 2, kCount);
    }
    if (vi.HasVideo()) {
        clip->GetFrame(0);
        clip->GetFrame(vi.num_frames - 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;  // longer texts add nothing the parser's limits do not test
    avs::Env env;
    ReplaceSources(env);
    try {
        const Value v = env.Evaluate(std::string(reinterpret_cast<const char*>(data), size), "[fuzz]");
        if (v.isClip()) Exercise(v.asClip());
    } catch (const avs::Error&) {
    }
    return 0;
}
