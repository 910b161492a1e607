// Shared routines: program folder, file size, starting programs, rendering audio.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// The folder of the running executable, ending with "/" (see SetProgramFolderForTesting).
QString ProgramFolder();

// Makes ProgramFolder() return `folder` (a "/" is added when missing); an empty text
// restores the executable's folder. Test programs run side by side, each with a folder of
// its own for the fixed temporary scripts (data/temp.avs), which would otherwise be shared.
void SetProgramFolderForTesting(const QString& folder);

// Size of the file in bytes, or -1 when it cannot be opened or is a folder. 64-bit: the low
// 32 bits alone would make a 4 GiB file look empty.
int64_t FileSizeOf(const QString& path);

// Starts `file` directly (no shell) with `params` split into arguments at blanks outside
// double quotes (the quotes themselves removed; SplitParams) and waits in 50 ms steps,
// processing the application's events between them. A start that fails shows the system's
// reason in German (SystemReasonText, media/reasons.h), without a trailing full stop, in a
// plain message box (ShowPlainMessage).
// The program inherits the current folder; its standard input is /dev/null.
void RunAndWait(const QString& file, const QString& params);

// Renders the audio of `expression` (every ^ standing for ") to a WAV file at `output`
// with data/bepipe. True when the renderer succeeded and the output is not empty; a failed,
// killed or empty rendering leaves no output of its own (the rendering goes to a temporary
// file beside `output`, renamed over it only on success, so a file that was there before
// stays as it was). An output path holding " or ^ is refused before anything starts
// (IsScriptSafePath). `progress`, when set, receives whole percents while the renderer runs.
// `error`, when given, receives the renderer's error text on failure (English, as the
// renderer's own). A renderer that cannot be started is also reported like RunAndWait's
// failures.
//
// `failure`, when given, receives why it failed as a code, for callers that word the reason
// themselves (the windows, in German; RenderFailureText in editor/export.h).
struct RenderFailure {
    enum Kind {
        None,
        NoOutput,      // no output path
        UnsafeOutput,  // the output path holds " or ^
        CannotCreate,  // no temporary file beside the output (systemError)
        CannotStart,   // the renderer did not start (systemError)
        StatusLost,    // its exit status was lost; its output is not trusted
        Signal,        // ended by signal `number`
        ExitStatus,    // ended with exit status `number` (-1: not a normal exit)
        WroteNothing,  // ended well but wrote nothing
        CannotWrite,   // the finished rendering cannot be renamed over the output (systemError)
    };
    Kind kind = None;
    int number = 0;
    int systemError = 0;
    QString rendererText;  // what the renderer wrote to its standard error, in its own words
};
bool RunRenderer(const QString& expression, const QString& output,
                 const std::function<void(int)>& progress = {}, QString* error = nullptr,
                 RenderFailure* failure = nullptr);

// False for a path that cannot stand between the quotes of an expression (" or ^).
bool IsScriptSafePath(const QString& path);

// The parameter text of RunAndWait as arguments: blanks (space, tab) outside double quotes
// separate; text inside quotes belongs to the argument it stands in, the quotes removed;
// "" alone is an empty argument.
QStringList SplitParams(const QString& params);

// The renderer RunRenderer starts: ProgramFolder() + "data/bepipe", unless a test has set
// another program with SetRendererPathForTesting (an empty path restores the default).
// Test programs live outside the program folder, so they point it at the built renderer.
QString RendererPath();
void SetRendererPathForTesting(const QString& path);
