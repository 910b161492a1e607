/*
 * Runs a script in a new engine environment and sorts its clip by the streams it has, throwing
 * when there is nothing the player could show.
 */
#include "programs/mpc/preview.h"

#include "avs/core/env.h"

namespace mpc {

Preview PreparePreview(const std::string& path)
{
    auto env = std::make_unique<avs::Env>();
    const avs::Value result = env->Import(path);
    if (!result.isClip()) throw avs::Error("The script's result is not a clip, so there is nothing to play.");
    const avs::PClip clip = result.asClip();
    const avs::VideoInfo& vi = clip->GetVideoInfo();

    Preview p;
    if (vi.HasVideo()) {
        const avs::VideoFileOrigin origin = clip->VideoOrigin();
        // An origin without a path means the picture is no unchanged file, so mpv would have
        // nothing to open.
        if (origin.path.empty())
            throw avs::Error("The script's picture is made or changed by the script (it is not a video "
                             "file shown unchanged), so the preview cannot show it. The preview plays "
                             "scripts whose video is a source file as it is, such as merge scripts, "
                             "and scripts with audio alone.");
        p.videoFile = origin.path;
        p.kind = vi.HasAudio() ? Preview::Kind::VideoWithAudio : Preview::Kind::VideoAlone;
    } else if (!vi.HasAudio()) {
        throw avs::Error("The script's result has neither video nor audio, so there is nothing to play.");
    }
    // Without video, the defaults of Preview stand: kind AudioAlone and an empty videoFile.
    if (vi.HasAudio()) p.audio = std::make_unique<avs::WavStream>(clip);
    // Moving the pointer leaves the Env at its address, where the clips were made.
    p.env = std::move(env);
    return p;
}

}  // namespace mpc
