#include "editor/window/trackbar.h"

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <cstdint>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

// The application's style with the thumb of horizontal sliders `length` pixels high (wide on
// vertical ones). Drawing and hit testing both ask subControlRect, so the thumb is drawn and
// grabbed at the size set.
class ThumbLengthStyle : public QProxyStyle {
public:
    // Based on a fresh instance of the application's style, which the proxy owns.
    explicit ThumbLengthStyle(int length)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), length_(length)
    {
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        QRect r = QProxyStyle::subControlRect(control, option, sub, widget);
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_Slider || sub != SC_SliderHandle || !slider) return r;
        const QPoint centre = r.center();
        if (slider->orientation == Qt::Horizontal)
            r.setHeight(length_);
        else
            r.setWidth(length_);
        r.moveCenter(centre);
        return r;
    }

private:
    int length_;
};

}  // namespace

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setSingleStep(1);
    setPageStep(2);
    setFocusPolicy(Qt::StrongFocus);
}

void TTrackBar::SetMin(int min)
{
    if (min > maximum()) return;
    setMinimum(min);
}

void TTrackBar::SetMax(int max)
{
    if (max < minimum()) return;
    setMaximum(max);  // clamps the value; valueChanged only when it moved
}

void TTrackBar::SetPosition(int position) { setValue(position); }

void TTrackBar::SetSelStart(int selStart)
{
    if (selStart == selStart_) return;
    selStart_ = selStart;
    update();
}

void TTrackBar::SetThumbLength(int length)
{
    if (length == thumbLength_) return;
    thumbLength_ = length;
    QStyle* old = style();
    // The bar owns its style; the widget falls back to the application's when it goes.
    QStyle* own = length > 0 ? new ThumbLengthStyle(length) : nullptr;
    if (own) own->setParent(this);
    setStyle(own);
    delete dynamic_cast<ThumbLengthStyle*>(old);
    update();
}

QRect TTrackBar::ThumbRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

void TTrackBar::initStyleOption(QStyleOptionSlider* option) const
{
    QSlider::initStyleOption(option);
    constexpr int kChannelMargin = 8;
    if (option->rect.width() > 4 * kChannelMargin) option->rect.adjust(kChannelMargin, 0, -kChannelMargin, 0);
}

void TTrackBar::keyPressEvent(QKeyEvent* event)
{
    const int64_t pos = value();
    int64_t target;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: target = pos - singleStep(); break;
    case Qt::Key_Right:
    case Qt::Key_Down: target = pos + singleStep(); break;
    case Qt::Key_PageUp: target = pos - pageStep(); break;
    case Qt::Key_PageDown: target = pos + pageStep(); break;
    case Qt::Key_Home: target = minimum(); break;
    case Qt::Key_End: target = maximum(); break;
    default: QSlider::keyPressEvent(event); return;
    }
    event->accept();
    target = std::clamp<int64_t>(target, minimum(), maximum());
    if (event->isAutoRepeat()) ++autoRepeatDepth_;
    SetPosition(int(target));
    if (event->isAutoRepeat()) --autoRepeatDepth_;
}

void TTrackBar::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (!showSelection_ || selStart_ < minimum() || selStart_ > maximum() || minimum() >= maximum()) return;
    // The cut mark: a small triangle under the groove pointing at the mark's position,
    // like the start of a track bar's selection range.
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    const int x = groove.left() + handle.width() / 2 +
                  QStyle::sliderPositionFromValue(minimum(), maximum(), selStart_, span, opt.upsideDown);
    const int y = groove.center().y() + handle.height() / 2 + 1;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 120, 215));
    const QPointF tri[3] = {{double(x), double(y)}, {x - 4.0, y + 5.0}, {x + 4.0, y + 5.0}};
    p.drawPolygon(tri, 3);
}
