#include "editor/window/frameview.h"

#include <QPainter>

#include "editor/framescale.h"

TFrameView::TFrameView(QWidget* parent) : QWidget(parent)
{
    // The whole view is painted in paintEvent: no background erase before it, so the
    // repaint after every frame does not flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TFrameView::SetPictureSize(int width, int height)
{
    if (width < 1 || height < 1) {
        picture_ = QImage();
    } else {
        picture_ = QImage(width, height, QImage::Format_BGR888);
        picture_.fill(Qt::black);
    }
    Rescale();
}

void TFrameView::Refresh()
{
    Rescale();
    repaint();
}

void TFrameView::Rescale()
{
    shown_ = ScaleToFit(picture_, size(), &shownAt_);
}

void TFrameView::resizeEvent(QResizeEvent*)
{
    Rescale();
}

void TFrameView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect pic(shownAt_, shown_.size());
    // Black around the picture only, then the picture 1:1.
    const QRegion around = QRegion(rect()).subtracted(pic);
    for (const QRect& r : around) p.fillRect(r, Qt::black);
    if (!shown_.isNull()) p.drawImage(shownAt_, shown_);
}
