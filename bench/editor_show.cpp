// Opens the cut editor on the demo pair for a person to look at (under Xvfb, with a
// screenshot): some cuts inserted, both panes moved, the mark set. Runs for the given
// number of seconds, then ends.
//   editor_show DIR [SECONDS]   DIR: a folder made by `framewright-demo pair DIR`
#include <QApplication>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>

#include <cstdio>

#include "editor/window/trackbar.h"
#include "editor/window/uschnitt.h"
#include "media/videoinfo.h"
#include "media/wavinfo.h"
#include "widgets/appfont.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: editor_show DIR [SECONDS]\n");
        return 2;
    }
    std::printf("font: %s\n", qPrintable(LoadApplicationFont()));
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 20;
    TVideo cut, uncut;
    QStringList memo;
    if (!ReadWavInfo(dir + "/cut.wav", memo, cut) || !ReadVideoInfo(dir + "/cut.mkv", memo, cut) ||
        !ReadWavInfo(dir + "/uncut.wav", memo, uncut) || !ReadVideoInfo(dir + "/uncut.mkv", memo, uncut)) {
        std::fprintf(stderr, "cannot read the pair in %s\n", argv[1]);
        return 1;
    }
    TForm5 form;
    form.LoadPair(cut, uncut);
    for (auto [c, s, u] : {std::tuple{1, 11, 14}, std::tuple{200, 205, 260}, std::tuple{700, 705, 820}}) {
        form.TrackBar1->SetPosition(c);
        form.Button18Click();
        form.TrackBar1->SetPosition(s);
        form.TrackBar2->SetPosition(u);
        form.Button29Click();
    }
    form.TrackBar1->SetPosition(420);
    form.Button18Click();
    form.TrackBar1->SetPosition(431);
    form.TrackBar2->SetPosition(1234);
    if (argc > 3) {
        form.ProgressBar1->setValue(42);
        form.ProgressBar1->show();
    }
    form.show();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
