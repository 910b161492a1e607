#include "app/startup.h"

#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "app/commandline.h"
#include "app/instance.h"
#include "app/qtgerman.h"
#include "app/uinfo.h"
#include "app/umain.h"
#include "audio/output.h"
#include "audio/sdl_backend.h"
#include "editor/window/uschnitt.h"
#include "tools/uavi2wav.h"
#include "tools/uconvert.h"
#include "widgets/appfont.h"
#include "widgets/dialogs.h"
#include "widgets/errorreport.h"
#include "widgets/messages.h"

namespace {

void ShowPlainBox(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

}  // namespace

int RunFramewright(int argc, char** argv)
{
    // The usage needs no display: asked for, it is printed before Qt looks for one (and
    // before a running first instance could swallow the request).
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(CommandLineUsage().toLocal8Bit().constData(), stdout);
            return 0;
        }

    // Before anything else: a second start leaves at once, silently, and does not disturb
    // the first. The guard is held until this function returns.
    const InstanceGuard guard;
    if (guard.state() == InstanceGuard::State::AlreadyRunning) return 0;

    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("framewright"));
    // Qt's dialogs and standard buttons speak German like the windows.
    const QtGermanTranslation qtGerman;
    // The program ends when the input window closes, not when its last window happens to be
    // hidden (the input window hides while the editor is open).
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList args = QApplication::arguments();
    if (!args.isEmpty()) args.removeFirst();
    // Files named relative to where the program was started, before anything could move it.
    const CommandLine cl = WithAbsoluteFiles(ParseCommandLine(args), QDir::currentPath());
    if (!cl.error.isEmpty() || cl.help) {
        const QByteArray text = ((cl.help ? QString() : QStringLiteral("framewright: ") + cl.error + u'\n') +
                                 CommandLineUsage())
                                    .toLocal8Bit();
        std::fputs(text.constData(), cl.help ? stdout : stderr);
        return cl.help ? 0 : 2;
    }

    LoadApplicationFont();
    SetPlainMessageSink(ShowPlainBox);

    // The five windows, hidden, in their fixed order; each one's creation handler runs now.
    TForm1 form1;
    TForm2 form2(&form1);
    TForm3 form3(&form1);
    TForm4 form4(&form1);
    // The editor is a window of its own: the input window is hidden while it is open. Its
    // sound goes to the default device (or a silent clock without one); the output outlives it.
    audio::Output audio(audio::OpenSdlBackend(44100));
    TForm5 form5(audio);
    form1.SetWindows(&form2, &form3, &form4, &form5);
    QObject::connect(&form1, &TForm1::closed, &app, &QApplication::quit);

    form1.show();
    if (!cl.cutVideo.isEmpty() || !cl.cutAudio.isEmpty() || !cl.uncutVideo.isEmpty() || !cl.uncutAudio.isEmpty()) {
        // Once the loop runs, so the window is painted and its messages have an owner.
        // The loads run one after the other, each as the window's own would.
        QTimer::singleShot(0, &form1, [&form1, cl] {
            RunReported(&form1, [&] {
                if (!cl.cutVideo.isEmpty()) form1.LoadFile(InputSlot::CutVideo, cl.cutVideo);
                if (!cl.cutAudio.isEmpty()) form1.LoadFile(InputSlot::CutAudio, cl.cutAudio);
                if (!cl.uncutVideo.isEmpty()) form1.LoadFile(InputSlot::UncutVideo, cl.uncutVideo);
                if (!cl.uncutAudio.isEmpty()) form1.LoadFile(InputSlot::UncutAudio, cl.uncutAudio);
            });
        });
    }
    app.exec();
    SetPlainMessageSink({});
    return 0;
}
