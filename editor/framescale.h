// Fitting a frame into a view: the size it is shown at and the scaled picture.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

// The largest rectangle of the picture's aspect ratio inside `box`, centred (a leftover odd
// pixel goes to the right / bottom). The bound side takes the box's length, the other one
// picture side * box side / bound picture side, rounded to nearest with ties to even and at
// least 1: a 1920 x 1080 picture in a 352 x 264 box is shown at 0, 33, 352 x 198. An empty
// picture or box gives an empty rectangle.
QRect FitRect(QSize picture, QSize box);

// The picture scaled to FitRect(picture.size(), box) as a Format_RGB32 image; `at` receives
// the rectangle's top-left corner. Reducing a Format_BGR888 picture averages a 2 x 2 grid
// of samples spread over each shown pixel's footprint (cost grows with the shown size, not
// the picture's); enlarging interpolates smoothly. A null picture gives a null image.
QImage ScaleToFit(const QImage& picture, QSize box, QPoint* at = nullptr);
