/*
 * Runs the script in a fresh engine environment and sorts the result by whether it has video,
 * audio or both. Video passes only if the clip still names a source file.
 */
#include "programs/mpc/preview.h"

#include "avs/core/env.h"

namespace mpc {

Preview PreparePreview(const std::string& path)
{
    auto env = std::make_unique<avs::Env>();
    const avs::Value result = env->Import(path);
    if (!result.isClip()) throw avs::Error(fw::ErrorKind::NothingToPlay, {});
    const avs::PClip clip = result.asClip();
    const avs::VideoInfo& vi = clip->GetVideoInfo();

    Preview p;
    if (vi.HasVideo()) {
        const avs::VideoFileOrigin origin = clip->VideoOrigin();
        if (origin.path.empty())
            throw avs::Error(fw::ErrorKind::PictureNotShowable, {});
        p.videoFile = origin.path;
        p.kind = vi.HasAudio() ? Preview::Kind::VideoWithAudio : Preview::Kind::VideoAlone;
    } else if (!vi.HasAudio()) {
        throw avs::Error(fw::ErrorKind::NeitherVideoNorAudio, {});
    }
    if (vi.HasAudio()) p.audio = std::make_unique<avs::WavStream>(clip);
    // The environment leaves with the result, so it outlives this call as the audio stream's clip
    // does.
    p.env = std::move(env);
    return p;
}

}  // namespace mpc
