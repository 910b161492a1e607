#include "frames/framegrab.h"

#include <exception>

#include "frames/bridge.h"

QImage GrabFramePicture(const QString& path, int number, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return QImage();
    };
    try {
        const ScriptEnvironment env;
        AvsClipPtr clip(OpenDisplayClip(env.get(), path));
        const AVS_VideoInfo* vi = avs_get_video_info(clip.get());
        if (vi->width <= 0 || vi->height <= 0 || vi->num_frames <= 0) return fail(path + QStringLiteral(" has no pictures"));
        if (number < 1 || number > vi->num_frames)
            return fail(path + QStringLiteral(" has ") + QString::number(vi->num_frames) + QStringLiteral(" frames, not ") +
                        QString::number(number));
        QImage image(vi->width, vi->height, QImage::Format_BGR888);
        DrawFrame(env.get(), clip.get(), number - 1, image);
        return image;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
