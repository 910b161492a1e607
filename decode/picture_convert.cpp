/*
 * Turns a decoded frame into packed BGR or BGRA with libswscale, flipping it vertically on the
 * way. The scaling context is kept from call to call, while the colour matrix and range are set
 * each time, as they can change between pictures.
 */
#include "decode/picture_convert.h"

#include <cstddef>
#include <string>

#include "decode/error.h"

namespace fw::decode {

PictureConverter::~PictureConverter()
{
    if (sws_) Libav().sws_freeContext(sws_);
}

void PictureConverter::Convert(const AVFrame* src, uint8_t* dst, int pitch, int width, int height, bool bgra)
{
    const LibavApi& av = Libav();
    const auto format = AVPixelFormat(src->format);
    sws_ = av.sws_getCachedContext(sws_, src->width, src->height, format, width, height,
                                   bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr);
    if (!sws_) throw Error(fw::ErrorKind::CannotConvertPicture, {int(format)});
    const int space = src->colorspace == AVCOL_SPC_UNSPECIFIED || src->colorspace == AVCOL_SPC_RGB
                          ? SWS_CS_DEFAULT
                          : int(src->colorspace);
    // The YUVJ formats mean full range by themselves, whatever color_range says.
    const bool fullRange = src->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    av.sws_setColorspaceDetails(sws_, av.sws_getCoefficients(space), fullRange ? 1 : 0,
                                av.sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // The last row first with a negative pitch: the picture lands bottom-up in one pass.
    uint8_t* planes[4] = {dst + ptrdiff_t(height - 1) * pitch, nullptr, nullptr, nullptr};
    // With height 4 and pitch 12, writing starts at dst + 36 and steps back 12 bytes a row, ending
    // at dst.
    const int pitches[4] = {-pitch, 0, 0, 0};
    av.sws_scale(sws_, src->data, src->linesize, 0, src->height, planes, pitches);
}

}  // namespace fw::decode
