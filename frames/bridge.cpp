#include "frames/bridge.h"

#include "frames/avisynth_c.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

ScriptEnvironment::ScriptEnvironment() : env_(avs_create_script_environment(AVISYNTH_INTERFACE_VERSION)) {}

ScriptEnvironment::~ScriptEnvironment() { avs_delete_script_environment(env_); }

void CheckAvsResult(const AVS_Value& v)
{
    if (!avisynth_c::IsError(v)) return;
    const char* text = avisynth_c::ErrorText(v);
    throw EAviSynthCException(std::string(text ? text : ""));
}

QString DisplaySourceFunction(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    return ext == QLatin1String(".avi") ? QStringLiteral("AviSource") : QStringLiteral("DirectShowSource");
}

namespace {

// Releases a value once, on every path out of the scope that made it.
class ValueGuard {
public:
    explicit ValueGuard(AVS_Value v) : v_(v) {}
    ~ValueGuard() { release(); }
    ValueGuard(const ValueGuard&) = delete;
    ValueGuard& operator=(const ValueGuard&) = delete;
    const AVS_Value& get() const { return v_; }
    void release()
    {
        if (live_) avisynth_c::ReleaseValue(v_);
        live_ = false;
    }

private:
    AVS_Value v_;
    bool live_ = true;
};

}  // namespace

AVS_Clip* OpenDisplayClip(AVS_ScriptEnvironment* env, const QString& path)
{
    if (!env) throw EAviSynthCException(fw::ErrorKind::EngineNotStarted, {});

    const QByteArray file = QFile::encodeName(path);
    const AVS_Value args[2] = {avisynth_c::NewString(file.constData()), avisynth_c::NewBoolean(false)};
    const char* names[2] = {nullptr, "audio"};
    const QByteArray function = DisplaySourceFunction(path).toLatin1();

    ValueGuard source(
        avisynth_c::InvokeWithNames(env, function.constData(), avisynth_c::NewArray(args, 2), names));
    CheckAvsResult(source.get());
    // The source value itself is the whole argument list.
    ValueGuard rgb(avisynth_c::Invoke(env, "ConvertToRGB24", source.get()));
    source.release();
    CheckAvsResult(rgb.get());
    AVS_Clip* clip = avisynth_c::TakeClip(rgb.get(), env);
    if (!clip) {
        const char* text = avs_get_error(env);
        if (!text) throw EAviSynthCException(fw::ErrorKind::ConvertGaveNoClip, {});
        throw EAviSynthCException(std::string(text));
    }
    return clip;
}

void DrawFrame(AVS_ScriptEnvironment* env, AVS_Clip* clip, int index, QImage& image)
{
    if (image.isNull() || image.format() != QImage::Format_BGR888) return;
    AVS_VideoFrame* frame = avs_get_frame(clip, index);
    if (!frame) {
        const char* text = avs_clip_get_error(clip);
        if (!text) throw EAviSynthCException(fw::ErrorKind::NoFrame, {});
        throw EAviSynthCException(std::string(text));
    }
    const int frameRows = avs_get_height(frame);
    const int rows = std::min(image.height(), frameRows);
    const int rowBytes = std::min(avisynth_c::FrameRowSize(frame), image.width() * 3);
    if (rows > 0 && rowBytes > 0) {
        // The frame is stored bottom-up: its last `rows` rows in memory are the picture's top
        // part, and they are walked upwards through the image from row rows-1 to row 0.
        // Pitches are taken from the image itself, whichever way it is stored.
        uchar* line0 = image.scanLine(0);
        const ptrdiff_t imagePitch = image.height() > 1 ? image.scanLine(1) - line0 : 0;
        // avs_bit_blt's destination pitch: line 0 minus line 1 (negative for a top-down image).
        uchar* dst = image.scanLine(rows - 1);
        const int srcPitch = avisynth_c::FramePitch(frame);
        const unsigned char* src = avisynth_c::FrameReadPtr(frame) + ptrdiff_t(frameRows - rows) * srcPitch;
        avs_bit_blt(env, dst, int(-imagePitch), src, srcPitch, rowBytes, rows);
    }
    avs_release_video_frame(frame);
}
