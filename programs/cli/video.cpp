// framewright-cli's video commands: the probe and a single frame as a PNG picture.
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <charconv>
#include <iostream>

#include "media/bridge.h"
#include "media/tvideo.h"
#include "media/videoinfo.h"
#include "programs/cli/commands.h"

int ProbeVideoCommand(const std::string& path)
{
    QStringList memo;
    TVideo rec;
    VideoInfoFailure failure = VideoInfoFailure::None;
    if (!ReadVideoInfo(QString::fromStdString(path), memo, rec, &failure)) {
        if (failure == VideoInfoFailure::NoFrameRate)
            std::cerr << "probe: the frame rate of \"" << path << "\" cannot be read (the file tells none)\n";
        else
            std::cerr << "VideoFormat (Codec) wird nicht unterstützt!\n";
        return 1;
    }
    for (const QString& line : memo) std::cout << line.toStdString() << '\n';
    return 0;
}

namespace {

int FrameUsage(const std::string& problem)
{
    std::cerr << "frame: " << problem << "\nusage: framewright-cli frame VIDEO N -o OUT.png  (N counts from 1)\n";
    return 2;
}

}  // namespace

int CmdFrame(const Args& args)
{
    std::string video, out;
    std::string number;
    int positional = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) return FrameUsage("-o needs a file name");
            out = args[++i];
        } else if (positional == 0) {
            video = args[i];
            ++positional;
        } else if (positional == 1) {
            number = args[i];
            ++positional;
        } else {
            return FrameUsage("unexpected argument \"" + args[i] + "\"");
        }
    }
    if (video.empty() || number.empty() || out.empty()) return FrameUsage("VIDEO, N and -o OUT.png are needed");
    int n = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (ec != std::errc() || end != number.data() + number.size() || n < 1)
        return FrameUsage("N must be a whole number from 1 on, not \"" + number + "\"");

    const QString videoPath = QString::fromStdString(video);
    const QString outPath = QString::fromStdString(out);
    const QFileInfo outInfo(outPath);
    if (outInfo.exists() && outInfo.canonicalFilePath() == QFileInfo(videoPath).canonicalFilePath()) {
        std::cerr << "frame: the picture would overwrite the video\n";
        return 1;
    }

    try {
        AvsClipPtr clip(OpenDisplayClip(videoPath));
        const AVS_VideoInfo* vi = avs_get_video_info(clip.get());
        if (vi->width <= 0 || vi->height <= 0 || vi->num_frames <= 0) {
            std::cerr << "frame: " << video << " has no pictures\n";
            return 1;
        }
        if (n > vi->num_frames) {
            std::cerr << "frame: " << video << " has " << vi->num_frames << " frames, not " << n << '\n';
            return 1;
        }
        QImage image(vi->width, vi->height, QImage::Format_BGR888);
        DrawFrame(ScriptEnv, clip.get(), n - 1, image);
        // Written beside the target and renamed into place: a failure leaves no partial file
        // and keeps any earlier picture of that name.
        QSaveFile file(outPath);
        if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
            std::cerr << "frame: cannot write " << out << '\n';
            return 1;
        }
        return 0;
    } catch (const EAviSynthCException& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
