// framewright-cli render --script "EXPRESSION" -o OUT.wav|OUT.flac
#include "programs/cli/commands.h"
#include "programs/cli/progress.h"

#include <QString>

#include <iostream>

#include "editor/export.h"
#include "render/flacfile.h"
#include "render/renderer.h"

// Renders a script expression to a .wav or .flac file through RenderTrackFile. A wrong call, an
// output of the Mkv kind or an unusable path returns 2 before rendering starts; a failed rendering
// returns 1.
int CmdRender(const Args& args)
{
    std::string expression, output;
    bool haveScript = false, haveOutput = false, bad = false;
    for (size_t i = 0; i < args.size() && !bad; ++i) {
        const std::string& a = args[i];
        // Both options take a value, so an argument in last place is an error whatever it is. The
        // !haveScript and !haveOutput tests send a repeated option to the last branch, which marks
        // it bad too.
        if (i + 1 >= args.size()) bad = true;
        else if (a == "--script" && !haveScript) expression = args[++i], haveScript = true;
        else if (a == "-o" && !haveOutput) output = args[++i], haveOutput = true;
        else bad = true;
    }
    if (bad || !haveScript || !haveOutput || output.empty()) {
        std::cerr << "usage: framewright-cli render --script \"EXPRESSION\" -o OUT.wav|OUT.flac   (^ stands for \")\n";
        return 2;
    }
    const QString out = QString::fromStdString(output);
    if (TrackFileKindOf(out) == TrackFileKind::Mkv) {
        std::cerr << "render: an expression has no video to put the track into; render a .wav or .flac "
                     "and add it to the video with mux\n";
        return 2;
    }
    if (!IsScriptSafePath(out)) {
        std::cerr << "render: the output path contains \" or ^: " << output << "\n";
        return 2;
    }

    QString error;
    bool rounded = false;
    bool ok = false;
    {
        // Lives only in this block, so that its destructor ends the terminal line before an error
        // or note is printed.
        cli::Progress progress("render");
        ok = RenderTrackFile(QString::fromStdString(expression), out, [&progress](int p) { progress(p); }, &error, &rounded);
    }
    if (!ok) {
        std::cerr << error.toStdString() << "\n";
        return 1;
    }
    if (rounded) std::cerr << "render: " << RoundedTrackNote() << "\n";
    return 0;
}
