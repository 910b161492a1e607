// One picture of a video as the editor shows it, for callers that want a plain result
// rather than the engine's handles and exceptions (framewright-cli's frame command).
#pragma once

#include <QImage>
#include <QString>

// The picture of frame `number` (counted from 1) of the video at `path`, opened and drawn
// as the editor's frame views do (frames/bridge.h: display clip, packed RGB, upright), in a
// QImage::Format_BGR888 image of the video's frame size. Never throws: on failure the image
// is null and `error` says why (the engine's own text, or the kind GrabNoPictures, "<path>
// has no pictures", or GrabNoSuchFrame, "<path> has N frames, not <number>"). Uses a script
// environment of its own.
QImage GrabFramePicture(const QString& path, int number, QString* error);
