// framewright-cli's video commands: the probe and a single frame as a PNG picture.
#include <QFileInfo>
#include <QImage>
#include <QBuffer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <charconv>
#include <iostream>

#include "base/atomicfile.h"
#include "frames/framegrab.h"
#include "frames/videoinfo.h"
#include "probe/tvideo.h"
#include "programs/cli/commands.h"

// Serves two commands on video files: one prints the lines ReadVideoInfo collects about a file,
// the other grabs a single frame and stores it as a PNG. Both return 1 when the work fails; wrong
// arguments to the frame command return 2 through FrameUsage.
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
        // -o may stand before, between or after the two positional arguments, and a later -o
        // replaces an earlier one.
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
    // from_chars stops at the first character that does not belong to the number, so its end is
    // compared with the end of the text: "12x" parses as 12 but is refused. A number too large for
    // int comes back as an error code.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (ec != std::errc() || end != number.data() + number.size() || n < 1)
        return FrameUsage("N must be a whole number from 1 on, not \"" + number + "\"");

    const QString videoPath = QString::fromStdString(video);
    const QString outPath = QString::fromStdString(out);
    const QFileInfo outInfo(outPath);
    // canonicalFilePath resolves symbolic links and gives an empty string for a file that does not
    // exist. The output's existence is therefore tested first; otherwise a missing output and a
    // missing video would compare equal.
    if (outInfo.exists() && outInfo.canonicalFilePath() == QFileInfo(videoPath).canonicalFilePath()) {
        std::cerr << "frame: the picture would overwrite the video\n";
        return 1;
    }

    QString error;
    const QImage image = GrabFramePicture(videoPath, n, &error);
    if (image.isNull()) {
        std::cerr << "frame: " << error.toStdString() << '\n';
        return 1;
    }
    // Written beside the target and renamed into place: a failure leaves no partial file
    // and keeps any earlier picture of that name.
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory first, so the target is not touched when encoding fails.
    // WriteFileAtomically reports a failure with a nonzero value, hence no negation in front of
    // it.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") ||
        fw::WriteFileAtomically(QFile::encodeName(outPath).toStdString(), png.constData(), size_t(png.size()))) {
        std::cerr << "frame: cannot write " << out << '\n';
        return 1;
    }
    return 0;
}
