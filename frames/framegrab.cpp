/*
 * Opens a clip on a private environment, checks its size and the requested number, then draws that
 * one frame; failed checks and caught exceptions end in the same lambda, which yields a null
 * image.
 */
#include "frames/framegrab.h"

#include <exception>
#include <string>

#include "base/error.h"
#include "frames/bridge.h"

QImage GrabFramePicture(const QString& path, int number, QString* error)
{
    auto fail = [error](const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return QImage();
    };
    try {
        const ScriptEnvironment env;
        // Declared after env, so it is destroyed first, on return and on throw alike.
        AvsClipPtr clip(OpenDisplayClip(env.get(), path));
        const AVS_VideoInfo* vi = avs_get_video_info(clip.get());
        const std::string file = path.toStdString();
        if (vi->width <= 0 || vi->height <= 0 || vi->num_frames <= 0)
            return fail(fw::Error(fw::ErrorKind::GrabNoPictures, {file}));
        // With 100 frames, 1 to 100 pass and become indices 0 to 99; DrawFrame alone would
        // substitute the nearest frame.
        if (number < 1 || number > vi->num_frames)
            return fail(fw::Error(fw::ErrorKind::GrabNoSuchFrame, {file, vi->num_frames, number}));
        QImage image(vi->width, vi->height, QImage::Format_BGR888);
        DrawFrame(env.get(), clip.get(), number - 1, image);
        return image;
    } catch (const std::exception& e) {
        return fail(e);
    }
}
