#include "probe/videoinfo.h"

#include <QFile>

#include "avs/core/env.h"
#include "probe/duration.h"

bool ReadVideoInfo(const QString& path, QStringList& memo, TVideo& rec, VideoInfoFailure* failure,
                   const fw::decode::IndexProgress& progress)
{
    VideoInfoFailure unused;
    VideoInfoFailure& why = failure ? *failure : unused;
    why = VideoInfoFailure::Unreadable;
    try {
        // An environment of its own: the probe may run on any thread.
        avs::Env env;
        env.SetIndexProgress(progress);

        const std::string file = QFile::encodeName(path).toStdString();
        // The probe opens every file the same way, whatever its extension.
        const avs::Value source = env.Invoke("DirectShowSource", {avs::Value(file), avs::Value(false)}, {"", "audio"});
        if (!source.isClip()) return false;
        const avs::PClip clip = source.asClip();

        const avs::VideoInfo& vi = clip->GetVideoInfo();
        const unsigned num = vi.fps_numerator;
        const unsigned den = vi.fps_denominator;
        if (den == 0) return false;
        // The source gives a rate of 0 where the file tells none; nothing is shown for it.
        if (num == 0) {
            why = VideoInfoFailure::NoFrameRate;
            return false;
        }
        const double fps = double(static_cast<long double>(num) / static_cast<long double>(den));

        memo.clear();
        memo << QStringLiteral("Auflösung: ") + QString::number(vi.width) + QLatin1Char('x') +
                    QString::number(vi.height);
        memo << QStringLiteral("FPS: ") + QString::number(fps, 'f', 3);
        memo << QStringLiteral("Frames: ") + QString::number(vi.num_frames);
        memo << QStringLiteral("Dauer: ") + FormatDuration(double(vi.num_frames) / fps);

        rec.VideoFile = path;
        rec.Width = vi.width;
        rec.Height = vi.height;
        rec.SourceFps = fps;
        rec.Fps = fps;
        rec.FrameCount = vi.num_frames;
        why = VideoInfoFailure::None;
        return true;
    } catch (...) {
        return false;
    }
}
