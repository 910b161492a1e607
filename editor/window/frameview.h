// One frame view of the editor (Image1 / Image2 in their black panels): owns the 24-bit
// picture the frame is drawn into and shows it scaled to fit, aspect ratio kept, centred on
// black. The scaled picture is made once per new frame (Refresh), not in every paint.
#pragma once

#include <QImage>
#include <QWidget>

class TFrameView : public QWidget {
    Q_OBJECT
public:
    explicit TFrameView(QWidget* parent = nullptr);

    // The picture frames are drawn into (QImage::Format_BGR888).
    QImage& Picture() { return picture_; }
    const QImage& Picture() const { return picture_; }
    // A new 24-bit picture of the given size, black; a size below 1 gives a null picture.
    void SetPictureSize(int width, int height);

    // Rescales the picture and repaints at once (synchronously).
    void Refresh();

    // The scaled picture as last shown and where it stands in the view (for tests).
    const QImage& Shown() const { return shown_; }
    QPoint ShownAt() const { return shownAt_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Rescale();

    QImage picture_;
    QImage shown_;
    QPoint shownAt_;
};
