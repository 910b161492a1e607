/*
 * Opens a video through the engine without audio, reads the clip's properties and turns them into
 * summary lines and record fields. All checks come before the first write to the caller's memo or
 * record, so a rejected file leaves both as they were.
 */
#include "frames/videoinfo.h"

#include <QFile>

#include "avs/capi_env.h"
#include "frames/avisynth_c.h"
#include "frames/bridge.h"
#include "probe/duration.h"

bool ReadVideoInfo(const QString& path, QStringList& memo, TVideo& rec, VideoInfoFailure* failure,
                   const fw::decode::IndexProgress& progress)
{
    VideoInfoFailure unused;
    VideoInfoFailure& why = failure ? *failure : unused;
    // Set up front, so the early returns and the catch below need not name a reason.
    why = VideoInfoFailure::Unreadable;
    try {
        // An environment of its own: the probe may run on any thread.
        const ScriptEnvironment owner;
        AVS_ScriptEnvironment* env = owner.get();
        if (!env) return false;
        // Must precede the invoke, since opening the source is what may build the index.
        avs::EnvOf(env)->SetIndexProgress(progress);

        // Kept in a local because the argument value only points at these bytes during the invoke.
        const QByteArray file = QFile::encodeName(path);
        const AVS_Value args[2] = {avisynth_c::NewString(file.constData()), avisynth_c::NewBoolean(false)};
        const char* names[2] = {nullptr, "audio"};
        // The probe opens every file the same way, whatever its extension.
        const AVS_Value source =
            avisynth_c::InvokeWithNames(env, "DirectShowSource", avisynth_c::NewArray(args, 2), names);
        if (avisynth_c::IsError(source)) return false;
        AvsClipPtr clip(avisynth_c::TakeClip(source, env));
        // The clip holds its own reference, so the source value can go already.
        avisynth_c::ReleaseValue(source);
        if (!clip) return false;

        const AVS_VideoInfo* vi = avs_get_video_info(clip.get());
        const unsigned num = vi->fps_numerator;
        const unsigned den = vi->fps_denominator;
        if (den == 0) return false;
        // The source gives a rate of 0 where the file tells none; nothing is shown for it.
        if (num == 0) {
            why = VideoInfoFailure::NoFrameRate;
            return false;
        }
        // Both terms are nonzero here, so the duration's division by fps is defined; 30000/1001
        // gives 29.970 in the memo.
        const double fps = double(static_cast<long double>(num) / static_cast<long double>(den));

        memo.clear();
        memo << QStringLiteral("Auflösung: ") + QString::number(vi->width) + QLatin1Char('x') +
                    QString::number(vi->height);
        memo << QStringLiteral("FPS: ") + QString::number(fps, 'f', 3);
        memo << QStringLiteral("Frames: ") + QString::number(vi->num_frames);
        // For example, 750 frames at 25 fps pass 30 seconds to FormatDuration.
        memo << QStringLiteral("Dauer: ") + FormatDuration(double(vi->num_frames) / fps);

        rec.VideoFile = path;
        rec.Width = vi->width;
        rec.Height = vi->height;
        rec.SourceFps = fps;
        rec.Fps = fps;
        rec.FrameCount = vi->num_frames;
        why = VideoInfoFailure::None;
        return true;
    } catch (...) {
        return false;
    }
}
