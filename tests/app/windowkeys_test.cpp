// Keys every window shares: Enter and Return click the focused button; Escape leaves the
// windows without a cancel button (about, the two tools, the editor) open.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>

#include <memory>

#include "app/uinfo.h"
#include "app/umain.h"
#include "apptest.h"
#include "audio/null_backend.h"
#include "audio/output.h"
#include "editor/window/uschnitt.h"
#include "tools/uavi2wav.h"
#include "tools/uconvert.h"

namespace {

using fwtest::App;
using fwtest::Seams;

void Press(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(to, &release);
}

TEST(WindowKeys, EnterClicksTheFocusedButtonInEveryWindow)
{
    App();
    Seams seams;
    TForm1 form1;
    TForm2 form2;
    TForm3 form3;
    audio::Output audio{std::make_unique<audio::NullBackend>(44100)};  // outlives the editor
    TForm5 form5(audio);
    const struct {
        const char* window;
        QPushButton* button;
    } cases[] = {
        {"input window", form1.Button5}, {"input window", form1.Button1}, {"Video -> WAV", form2.Button1},
        {"Video -> WAV", form2.Button3}, {"Convert WAV", form3.Button1},  {"editor", form5.Button3},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.button, nullptr) << c.window;
        QWidget* window = c.button->window();
        window->show();
        c.button->setFocus();
        int clicks = 0;
        // The button's own work is not what is tested here: the press is counted, and the
        // file dialogs it may open are cancelled by the seam (it has no answers).
        const auto counting = QObject::connect(c.button, &QPushButton::pressed, [&] { ++clicks; });
        Press(c.button, Qt::Key_Return);
        Press(c.button, Qt::Key_Enter, Qt::KeypadModifier);
        Press(c.button, Qt::Key_Return, Qt::ControlModifier);  // not a plain Enter
        QObject::disconnect(counting);
        EXPECT_EQ(clicks, 2) << c.window << " " << c.button->text().toStdString();
        window->hide();
    }
}

TEST(WindowKeys, EscapeLeavesTheDialogsWithoutACancelButtonOpen)
{
    App();
    Seams seams;
    TForm2 form2;
    TForm3 form3;
    TForm4 form4;
    audio::Output audio{std::make_unique<audio::NullBackend>(44100)};  // outlives the editor
    TForm5 form5(audio);
    for (QDialog* dialog : std::initializer_list<QDialog*>{&form2, &form3, &form4, &form5}) {
        dialog->show();
        Press(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible()) << dialog->windowTitle().toStdString();
        // The close box still closes it.
        dialog->close();
        EXPECT_FALSE(dialog->isVisible()) << dialog->windowTitle().toStdString();
    }
}

}  // namespace
