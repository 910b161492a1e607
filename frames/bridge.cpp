#include "frames/bridge.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

QString DisplaySourceFunction(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    return ext == QLatin1String(".avi") ? QStringLiteral("AviSource") : QStringLiteral("DirectShowSource");
}

avs::PClip OpenDisplayClip(avs::Env& env, const QString& path)
{
    const std::string file = QFile::encodeName(path).toStdString();
    const std::string function = DisplaySourceFunction(path).toStdString();
    return CheckAvsResult([&] {
        const avs::Value source = env.Invoke(function, {avs::Value(file), avs::Value(false)}, {"", "audio"});
        // The source value itself is the whole argument list.
        const avs::Value rgb = env.Invoke("ConvertToRGB24", {source});
        if (!rgb.isClip()) throw avs::Error("ConvertToRGB24 gave no clip");
        return rgb.asClip();
    });
}

void DrawFrame(avs::Clip& clip, int index, QImage& image)
{
    if (image.isNull() || image.format() != QImage::Format_BGR888) return;
    const avs::PVideoFrame frame = CheckAvsResult([&] {
        avs::PVideoFrame f = clip.GetFrame(index);
        if (!f) throw avs::Error("no frame");
        return f;
    });
    const int frameRows = frame->GetHeight();
    const int rows = std::min(image.height(), frameRows);
    const int rowBytes = std::min(frame->GetRowSize(), image.width() * 3);
    if (rows <= 0 || rowBytes <= 0) return;
    // The frame is stored bottom-up: its last `rows` rows in memory are the picture's top
    // part, and they are walked upwards through the image from row rows-1 to row 0.
    // Pitches are taken from the image itself, whichever way it is stored.
    uchar* line0 = image.scanLine(0);
    const ptrdiff_t imagePitch = image.height() > 1 ? image.scanLine(1) - line0 : 0;
    // The destination pitch: line 0 minus line 1 (negative for a top-down image).
    uchar* dst = image.scanLine(rows - 1);
    const ptrdiff_t srcPitch = frame->GetPitch();
    const uint8_t* src = frame->GetReadPtr() + ptrdiff_t(frameRows - rows) * srcPitch;
    avs::BitBlt(dst, -imagePitch, src, srcPitch, rowBytes, rows);
}
