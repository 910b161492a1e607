// The editor window's controls where the design puts them, with their captions, hints and
// fonts, in one table.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "editor/window/frameview.h"
#include "editor/window/trackbar.h"
#include "windowtest.h"

namespace fwtest {
namespace {

using LayoutTest = EditorTest;

// One row of the table that EveryControlWhereTheDesignPutsIt walks. The widgets are reached
// through functions taking the form, not through pointers, because the table is a constant built
// without a window and each test looks the controls up in its own form_. Positions are relative to
// the parent, as QWidget::pos() gives them.
struct Place {
    const char* name;
    QWidget* (*widget)(TForm5&);
    QWidget* (*parent)(TForm5&);  // nullptr: the window itself
    int x, y, w, h;            // w, h -1: not fixed (labels size to their text)
    const char* caption;       // nullptr: not checked
    const char* hint;          // nullptr: no tool tip
    // Counts twice in the test: for the font's weight and, on a label, for its size.
    bool bold;
};

// A lambda without captures, so it converts to the plain function pointer that Place holds. The
// return type is spelled out because the fields are pointers to different widget classes, and the
// conversion needs exactly QWidget*.
#define M(field) [](TForm5& f) -> QWidget* { return f.field; }

// Rows give coordinates inside the parent: Panel3 at 13, 32 in Panel1, itself at 12, 11, lies at
// 25, 43 in the window. A null caption skips the caption check, but a null hint still demands an
// empty tool tip, so a tool tip added to a control here needs its row changed too.
const Place kPlaces[] = {
    {"Panel1", M(Panel1), nullptr, 12, 11, 377, 414, nullptr, nullptr, false},
    {"Label3", M(Label3), M(Panel1), 144, 7, -1, -1, "CUT-Video", nullptr, true},
    {"Panel3", M(Panel3), M(Panel1), 13, 32, 352, 264, nullptr, nullptr, false},
    {"Image1", M(Image1), M(Panel3), 0, 0, 352, 264, nullptr, nullptr, false},
    {"TrackBar1", M(TrackBar1), M(Panel1), 6, 308, 366, 33, nullptr, nullptr, false},
    {"Button1", M(Button1), M(Panel1), 13, 346, 32, 25, "|<", "zum Anfang", false},
    {"Button2", M(Button2), M(Panel1), 47, 346, 32, 25, "<<", "10 Bilder zurück", false},
    {"Button7", M(Button7), M(Panel1), 89, 346, 32, 25, "|>", "Play", false},
    {"Button8", M(Button8), M(Panel1), 123, 346, 32, 25, "||", "Pause", false},
    {"Button6", M(Button6), M(Panel1), 165, 346, 32, 25, ">", "1 Bild weiter", false},
    {"Button5", M(Button5), M(Panel1), 199, 346, 32, 25, ">>", "10 Bilder weiter", false},
    {"Button4", M(Button4), M(Panel1), 233, 346, 32, 25, ">|", "zum Ende", false},
    {"Label1", M(Label1), M(Panel1), 271, 351, -1, -1, nullptr, nullptr, false},
    {"Button18", M(Button18), M(Panel1), 13, 377, 48, 25, "Cut", "Cut setzen", true},
    {"Button12", M(Button12), M(Panel1), 63, 377, 50, 25, "->Cut<-", "gehe zur Cut Position", false},
    {"Label9", M(Label9), M(Panel1), 119, 382, -1, -1, nullptr, nullptr, false},
    {"Label8", M(Label8), M(Panel1), 176, 382, -1, -1, "FPS:", nullptr, false},
    {"ComboBox1", M(ComboBox1), M(Panel1), 204, 379, 61, 21, nullptr, nullptr, false},
    {"Label5", M(Label5), M(Panel1), 278, 382, -1, -1, "Vol:", nullptr, false},
    {"TrackBar3", M(TrackBar3), M(Panel1), 294, 373, 71, 32, nullptr, nullptr, false},
    {"Panel2", M(Panel2), nullptr, 404, 11, 377, 414, nullptr, nullptr, false},
    {"Label4", M(Label4), M(Panel2), 136, 7, -1, -1, "UNCUT-Video", nullptr, true},
    {"Panel4", M(Panel4), M(Panel2), 12, 32, 353, 264, nullptr, nullptr, false},
    {"Image2", M(Image2), M(Panel4), 0, 0, 353, 264, nullptr, nullptr, false},
    {"TrackBar2", M(TrackBar2), M(Panel2), 5, 308, 367, 33, nullptr, nullptr, false},
    {"Button10", M(Button10), M(Panel2), 13, 346, 32, 25, "|<", "zum Anfang", false},
    {"Button11", M(Button11), M(Panel2), 47, 346, 32, 25, "<<", "10 Bilder zurück", false},
    {"Button16", M(Button16), M(Panel2), 89, 346, 32, 25, "|>", "Play", false},
    {"Button17", M(Button17), M(Panel2), 123, 346, 32, 25, "||", "Pause", false},
    {"Button15", M(Button15), M(Panel2), 165, 346, 32, 25, ">", "1 Bild weiter", false},
    {"Button14", M(Button14), M(Panel2), 199, 346, 32, 25, ">>", "10 Bilder weiter", false},
    {"Button13", M(Button13), M(Panel2), 233, 346, 32, 25, ">|", "zum Ende", false},
    {"Label2", M(Label2), M(Panel2), 271, 351, -1, -1, nullptr, nullptr, false},
    {"Label7", M(Label7), M(Panel2), 278, 382, -1, -1, "Vol:", nullptr, false},
    {"TrackBar4", M(TrackBar4), M(Panel2), 295, 373, 71, 32, nullptr, nullptr, false},
    {"Panel5", M(Panel5), nullptr, 147, 440, 499, 285, nullptr, nullptr, false},
    {"Label6", M(Label6), M(Panel5), 166, 11, -1, -1, "CUT & UNCUT-Video", nullptr, true},
    {"Button9", M(Button9), M(Panel5), 125, 43, 32, 25, "|<", "zum Anfang", false},
    {"Button22", M(Button22), M(Panel5), 159, 43, 32, 25, "<<", "10 Bilder zurück", false},
    {"Button27", M(Button27), M(Panel5), 200, 43, 32, 25, "|>", "Play", false},
    {"Button28", M(Button28), M(Panel5), 234, 43, 32, 25, "||", "Pause", false},
    {"Button26", M(Button26), M(Panel5), 275, 43, 32, 25, ">", "1 Bild weiter", false},
    {"Button25", M(Button25), M(Panel5), 309, 43, 32, 25, ">>", "10 Bilder weiter", false},
    {"Button24", M(Button24), M(Panel5), 343, 43, 32, 25, ">|", "zum Ende", false},
    {"ListBox1", M(ListBox1), M(Panel5), 113, 80, 276, 193, nullptr, "Rechtsklick um einen Cut zu löschen", false},
    {"Button29", M(Button29), M(Panel5), 12, 80, 95, 37, "Cut einfügen", nullptr, true},
    {"Button34", M(Button34), M(Panel5), 12, 125, 95, 25, "Cuts suchen", "Cutliste aus den Bildern vorschlagen", false},
    {"Button3", M(Button3), M(Panel5), 12, 220, 95, 25, "Cutliste laden", nullptr, false},
    {"Button19", M(Button19), M(Panel5), 12, 248, 95, 25, "Cutliste speichern", nullptr, false},
    {"Button33", M(Button33), M(Panel5), 395, 80, 94, 37, "Vorschau", nullptr, true},
    {"Button32", M(Button32), M(Panel5), 395, 220, 94, 25, "Speichere WAV", nullptr, false},
    {"Button31", M(Button31), M(Panel5), 395, 248, 94, 25, "Speichere AVS", nullptr, false},
};

#undef M

// Only push buttons and labels have a caption here. Any other widget gives an empty string, so a
// row that names a caption for one would fail rather than pass unnoticed.
QString CaptionOf(QWidget* w)
{
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
}

// Checks each row of kPlaces against the fixture's window. The parent is compared as well as the
// position, since the same x and y under another parent would be a different place on the screen.
TEST_F(LayoutTest, EveryControlWhereTheDesignPutsIt)
{
    TForm5& f = *form_;
    EXPECT_EQ(f.size(), QSize(794, 737));
    // Equal limits mean that the window cannot be resized, which is what lets the table use fixed
    // pixel positions.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Framewright 1.6"));
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.name);
        QWidget* w = p.widget(f);
        // An ASSERT, since everything below dereferences the widget; a missing one ends the test
        // here, with the row's name from the trace.
        ASSERT_NE(w, nullptr);
        QWidget* parent = p.parent ? p.parent(f) : &f;
        EXPECT_EQ(w->parentWidget(), parent);
        EXPECT_EQ(w->pos(), QPoint(p.x, p.y));
        if (p.w >= 0) {
            EXPECT_EQ(w->size(), QSize(p.w, p.h));
        }
        if (p.caption) {
            EXPECT_EQ(CaptionOf(w), QString::fromUtf8(p.caption));
        }
        // A null and an empty QString compare equal, so a row without a hint passes only if the
        // control has no tool tip text.
        EXPECT_EQ(w->toolTip(), p.hint ? QString::fromUtf8(p.hint) : QString());
        EXPECT_EQ(w->font().bold(), p.bold);
        // && binds tighter than ?:, so 16 pixels are expected only of bold labels, such as the
        // panes' titles. A bold button like Button18 keeps 11, as does every row that is not bold.
        EXPECT_EQ(w->font().pixelSize(), p.bold && qobject_cast<QLabel*>(w) ? 16 : 11);
        // Nothing of a pane sticks out of it.
        EXPECT_TRUE(parent->rect().contains(w->geometry())) << "outside its parent";
    }
}

TEST_F(LayoutTest, SettingsOfTheListsBarsAndTimers)
{
    TForm5& f = *form_;
    QStringList items;
    for (int i = 0; i < f.ComboBox1->count(); ++i) items << f.ComboBox1->itemText(i);
    // The inner parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments. The comparison covers the order too, so index 0 below is
    // "Normal".
    EXPECT_EQ(items, (QStringList{"Normal", "23,976", "24,000", "25,000", "29,970"}));
    EXPECT_EQ(f.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(f.TrackBar1->Min(), 1);
    EXPECT_EQ(f.TrackBar2->Min(), 1);
    for (TTrackBar* vol : {f.TrackBar3, f.TrackBar4}) {
        EXPECT_EQ(vol->Min(), 0);
        EXPECT_EQ(vol->Max(), 10);
        EXPECT_EQ(vol->tickPosition(), QSlider::TicksBothSides);
        EXPECT_EQ(vol->ThumbLength(), 12);
        EXPECT_EQ(vol->ThumbRect().height(), 12);
    }
    // The timers repeat every 10 ms once started, and none may be running before something in the
    // window starts it.
    for (QTimer* t : {f.Timer1, f.Timer2, f.Timer3}) {
        EXPECT_EQ(t->interval(), 10);
        EXPECT_FALSE(t->isActive());
        EXPECT_FALSE(t->isSingleShot());
    }
    ASSERT_EQ(f.PopupMenu1->actions().size(), 1);
    EXPECT_EQ(f.Cutlschen1->text(), QStringLiteral("Cut löschen"));
    EXPECT_EQ(f.OpenDialog1.Filter, QStringLiteral("fwc|*.fwc"));
    EXPECT_EQ(f.OpenDialog1.DefaultExt, QStringLiteral("fwc"));
    EXPECT_FALSE(f.OpenDialog1.FileMustExist);
    EXPECT_EQ(f.SaveDialog3.DefaultExt, QStringLiteral("*.fwc"));
    EXPECT_EQ(f.SaveDialog1.Filter, QStringLiteral("avs|*.avs"));
    // Description and pattern alternate, separated by bars, so this string offers three file
    // types.
    EXPECT_EQ(f.SaveDialog2.Filter, QStringLiteral("wav|*.wav|flac|*.flac|mkv|*.mkv"));
    EXPECT_TRUE(f.SaveDialog2.PathMustExist);
    // The progress bar stays clear of every designed control of the lower pane, and of the
    // space kept free between "Cut einfügen" and "Cutliste laden".
    const QRect bar = f.ProgressBar1->geometry();
    // isVisibleTo asks whether the bar would show if the window did, so the answer does not depend
    // on the window being on the screen.
    EXPECT_FALSE(f.ProgressBar1->isVisibleTo(&f));
    EXPECT_TRUE(f.Panel5->rect().contains(bar));
    // Only direct children are compared: their geometry is in Panel5's coordinates like the bar's,
    // while that of deeper widgets is relative to some other parent.
    for (QWidget* w : f.Panel5->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Left out because a rectangle intersects itself.
        if (w == f.ProgressBar1) continue;
        EXPECT_FALSE(w->geometry().intersects(bar)) << w->metaObject()->className();
    }
    // The space from the lower edge of Button29 (80 + 37 = 117) to the top of Button3 at 220,
    // which makes 103 pixels, in the buttons' column at x 12 and 95 wide.
    EXPECT_FALSE(QRect(12, 117, 95, 103).intersects(bar));
    // The search's bar: hidden, in the left column below "Cuts suchen", clear of every
    // other control.
    const QRect search = f.ProgressBar2->geometry();
    EXPECT_FALSE(f.ProgressBar2->isVisibleTo(&f));
    // Button34 covers y 125 to 149. The allowed area starts at 151, leaving a row free below the
    // button, and its 69 pixels end just above Button3 at 220.
    EXPECT_TRUE(QRect(12, 151, 95, 69).contains(search)) << search.y();
    for (QWidget* w : f.Panel5->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == f.ProgressBar2) continue;
        EXPECT_FALSE(w->geometry().intersects(search)) << w->metaObject()->className();
    }
}

// The export's two choices and their captions stand in the buttons' column between "Vorschau"
// and "Speichere WAV", one below the other, each wide enough for its text.
TEST_F(LayoutTest, TheExportChoicesStandBetweenPreviewAndExport)
{
    TForm5& f = *form_;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 and - 1. With Button33
    // at y 80 and 37 high, bottom() is 116, so the column starts at 117 and is 220 - 116 - 1 = 103
    // high, up to Button32.
    const QRect column(f.Button33->x(), f.Button33->geometry().bottom() + 1, f.Button33->width(),
                       f.Button32->y() - f.Button33->geometry().bottom() - 1);
    // Listed from top to bottom; the loop compares each with the one before it, so a control added
    // between them belongs at its place in this order.
    const std::vector<QWidget*> order{f.Label12, f.SpinEdit1, f.Label13, f.CheckBox1, f.ProgressBar1};
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]->metaObject()->className());
        EXPECT_EQ(order[i]->parentWidget(), f.Panel5);
        EXPECT_TRUE(column.contains(order[i]->geometry()));
        // Only the labels and the check box are held to their size hint's width, as these carry
        // the captions that could be cut off.
        if (qobject_cast<QLabel*>(order[i]) || order[i] == f.CheckBox1) {
            EXPECT_LE(order[i]->sizeHint().width(), order[i]->width());
        }
        if (i > 0) {
            // Strictly greater than the last row of the control above: touching is allowed,
            // sharing a row is not.
            EXPECT_GT(order[i]->y(), order[i - 1]->geometry().bottom());
        }
    }
    EXPECT_EQ(f.Label12->text(), QStringLiteral("Überblendung:"));
    EXPECT_EQ(f.Label13->text(), QStringLiteral("Pegel:"));
    EXPECT_EQ(f.CheckBox1->text(), QStringLiteral("angleichen"));
    EXPECT_FALSE(f.CheckBox1->toolTip().isEmpty());
}

// WCAG's contrast ratio of two colours (1 to 21; 4.5 is the least for small text).
double Contrast(const QColor& a, const QColor& b)
{
    // Relative luminance, 0 for black to 1 for white: each channel is first turned from its sRGB
    // value into linear light, then weighted. The three weights add up to 1.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The notes beside the list are a pane like the other three: raised like them, level with the
// lower pane, as far from it as the panes are from each other, ending where the uncut pane
// ends, clear of all three. Inside it the lines start at the height of ListBox1's and are as
// tall; its title fits it; its text is dark on its own background, at the other panes' sizes.
TEST_F(LayoutTest, TheNotesAreAPaneLikeTheOthers)
{
    TForm5& f = *form_;
    QFrame* pane = f.Panel6;
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->parentWidget(), &f);
    EXPECT_EQ(pane->frameStyle(), f.Panel5->frameStyle());
    // Without this the pane would not paint its palette's window colour, and the contrast measured
    // against that colour below would say nothing about the screen.
    EXPECT_TRUE(pane->autoFillBackground());
    EXPECT_EQ(pane->y(), f.Panel5->y());
    EXPECT_EQ(pane->height(), f.Panel5->height());
    // With the table's numbers the gap is 404 - (12 + 377) = 15, so the pane starts at 147 + 499 +
    // 15 = 661. It must end at 404 + 377 = 781, which leaves it 120 pixels wide.
    EXPECT_EQ(pane->x() - (f.Panel5->x() + f.Panel5->width()), f.Panel2->x() - (f.Panel1->x() + f.Panel1->width()));
    EXPECT_EQ(pane->x() + pane->width(), f.Panel2->x() + f.Panel2->width());
    EXPECT_TRUE(f.rect().contains(pane->geometry()));
    for (QWidget* other : {f.Panel1, f.Panel2, f.Panel5}) EXPECT_FALSE(pane->geometry().intersects(other->geometry()));

    // ListBox1 and ListBox2 have different parents, so both positions are mapped to the window
    // before they are compared.
    const QRect list(f.Panel5->mapTo(&f, f.ListBox1->pos()), f.ListBox1->size());
    const QColor background = pane->palette().color(QPalette::Window);
    // The type is named because a braced list of different pointer types has no common type to
    // deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{f.ListBox2, f.Label10, f.ScrollBox1}) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_EQ(w->parentWidget(), pane);
        // contentsRect leaves out the frame, so a control may not cover the pane's raised border.
        EXPECT_TRUE(pane->contentsRect().contains(w->geometry()));
        // pixelSize() is -1 for a font set in points, so this also requires sizes given in pixels.
        EXPECT_GE(w->font().pixelSize(), 11);
    }
    // Label11 is the scroll box's content and not a child of the pane, which is why the loop above
    // leaves it out.
    EXPECT_EQ(f.ScrollBox1->widget(), f.Label11);
    EXPECT_EQ(f.ListBox2->font().pixelSize(), 11);
    EXPECT_EQ(f.Label11->font().pixelSize(), 11);
    EXPECT_TRUE(f.Label10->font().bold());
    // Measured with the label's own font, so the bold weight is counted in.
    EXPECT_LE(f.Label10->fontMetrics().horizontalAdvance(f.Label10->text()), f.Label10->width());
    for (QLabel* label : {f.Label10, f.Label11})
        EXPECT_GE(Contrast(label->palette().color(QPalette::WindowText), background), 7.0);
    // The list is measured with Text on Base, the colours an item view draws with, and not with
    // the pane's background as the labels are.
    EXPECT_GE(Contrast(f.ListBox2->palette().color(QPalette::Text), f.ListBox2->palette().color(QPalette::Base)), 7.0);
    EXPECT_EQ(pane->mapTo(&f, f.ListBox2->pos()).y(), list.y());
    EXPECT_EQ(f.ListBox2->height(), list.height());
    EXPECT_FALSE(f.Label10->geometry().intersects(f.ScrollBox1->geometry()));
    EXPECT_FALSE(f.Label10->geometry().intersects(f.ListBox2->geometry()));
    EXPECT_FALSE(f.ScrollBox1->geometry().intersects(f.ListBox2->geometry()));
    // The list takes the keyboard focus neither by Tab nor by a click.
    EXPECT_EQ(f.ListBox2->focusPolicy(), Qt::NoFocus);
}

}  // namespace
}  // namespace fwtest
