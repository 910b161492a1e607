// The about window and the menu commands that open the other windows.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include "app/uinfo.h"
#include "app/umain.h"
#include "apptest.h"
#include "tools/uavi2wav.h"
#include "tools/uconvert.h"

namespace {

using fwtest::App;
using fwtest::Seams;

// Drives the about window and the input window's menu with synthetic events and triggered actions,
// so that no user is needed. The first test swaps the URL opener for a lambda that records each
// URL, so a click on the link can be checked without a browser. The second queues a zero-delay
// timer before each menu command, because the modal window holds up the command until the timer's
// lambda rejects it. What the lambdas see goes into local flags, which are asserted once the
// windows have closed.
TEST(AboutWindow, LinkLooksAndClick)
{
    App();
    TForm4 form;
    EXPECT_EQ(form.windowTitle(), "Info");
    EXPECT_EQ(form.size(), QSize(298, 173));
    EXPECT_EQ(form.GroupBox1->geometry(), QRect(20, 20, 257, 133));
    EXPECT_TRUE(form.GroupBox1->title().isEmpty());
    const struct {
        QLabel* label;
        QPoint at;
        const char* text;
    } labels[] = {
        {form.Label1, {43, 8}, "Framewright"},   {form.Label2, {95, 37}, "Version 1.6"},
        {form.Label3, {22, 69}, "Programmierer:"}, {form.Label4, {102, 69}, "Framewright"},
        {form.Label5, {52, 88}, "Updates:"},     {form.Label6, {102, 88}, "framewright.example"},
    };
    // The box is 257 wide, so a label's right edge may reach 255. Since QRect::right() is left +
    // width - 1, a label at x 102 can be at most 154 pixels wide.
    for (const auto& l : labels) {
        EXPECT_EQ(l.label->pos(), l.at) << l.text;
        EXPECT_EQ(l.label->text().toStdString(), l.text);
        // Nothing clipped by the group box.
        EXPECT_LE(l.label->geometry().right(), form.GroupBox1->width() - 2) << l.text;
    }
    EXPECT_TRUE(form.Label1->font().bold());
    EXPECT_EQ(form.Label1->font().pixelSize(), 19);
    EXPECT_EQ(form.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    std::vector<QUrl> opened;
    SetUrlOpener([&](const QUrl& u) { opened.push_back(u); });
    form.show();
    const QPointF inside(2, 2);
    // Round 0 only enters and leaves; round 1 also clicks. The size of 1 in round 1 therefore
    // proves that hovering alone opened nothing, and the second enter proves that the link look
    // returns after a leave.
    for (int round = 0; round < 2; ++round) {
        QEnterEvent enter(inside, form.Label6->mapToGlobal(inside), form.Label6->mapToGlobal(inside));
        QApplication::sendEvent(form.Label6, &enter);
        EXPECT_TRUE(form.LinkHovered());
        EXPECT_EQ(form.Label6->palette().color(QPalette::WindowText), QColor(Qt::blue));
        EXPECT_TRUE(form.Label6->font().underline());
        if (round == 1) {
            QMouseEvent press(QEvent::MouseButtonPress, inside, form.Label6->mapToGlobal(inside), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, inside, form.Label6->mapToGlobal(inside), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(form.Label6, &press);
            QApplication::sendEvent(form.Label6, &release);
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].toString(), "https://framewright.example/update");
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(form.LinkHovered());
        }
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(form.Label6, &leave);
        EXPECT_FALSE(form.LinkHovered());
        EXPECT_EQ(form.Label6->palette().color(QPalette::WindowText), QColor(Qt::black));
        EXPECT_FALSE(form.Label6->font().underline() || form.Label6->font().bold() || form.Label6->font().italic());
    }
    // The lambda holds a reference to `opened`, which ends with this test, so the opener has to be
    // replaced before then.
    SetUrlOpener({});
}

// The menu's commands reset their window and show it modally; "Beenden" closes the input
// window, which ends the program.
TEST(InputWindowMenu, OpensTheToolsReset)
{
    App();
    Seams seams;
    TForm1 form1;
    TForm2 form2(&form1);
    TForm3 form3(&form1);
    TForm4 form4(&form1);
    form1.SetWindows(&form2, &form3, &form4, nullptr);
    form1.show();
    // Text is put in first, so that empty boxes later show a reset and not merely the starting
    // state.
    form2.Edit1->setText("old");
    form2.Edit2->setText("old");
    form3.Edit1->setText("old");
    bool twoReset = false, threeReset = false, fourShown = false;
    QTimer::singleShot(0, &form2, [&] {
        // The state is read before reject(), which hides the window and would make isVisible()
        // false.
        twoReset = form2.isVisible() && form2.isModal() && form2.Edit1->text().isEmpty() && form2.Edit2->text().isEmpty();
        form2.reject();
    });
    form1.VideoWAV1->trigger();
    QTimer::singleShot(0, &form3, [&] {
        threeReset = form3.isVisible() && form3.isModal() && form3.Edit1->text().isEmpty();
        form3.reject();
    });
    form1.ConvertWAV1->trigger();
    QTimer::singleShot(0, &form4, [&] {
        fourShown = form4.isVisible() && form4.isModal();
        form4.reject();
    });
    form1.Info1->trigger();
    EXPECT_TRUE(twoReset);
    EXPECT_TRUE(threeReset);
    EXPECT_TRUE(fourShown);

    bool closed = false;
    // A lambda connected without a context object runs directly in the emit, so the flag is
    // already set when trigger() returns.
    QObject::connect(&form1, &TForm1::closed, [&] { closed = true; });
    form1.Beenden1->trigger();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(form1.isVisible());
}

}  // namespace
