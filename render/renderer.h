// The renderer client: renders the audio of a script expression into a WAV file with the
// renderer program (data/bepipe), on the calling thread (through render/process.h). Nothing
// is shown: failures come back as text.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

#include "base/error.h"

// False for a path that cannot stand between the quotes of an expression (" or ^).
bool IsScriptSafePath(const QString& path);

// Renders the audio of `expression` (every ^ standing for ") to a WAV file at `output`.
// True when the renderer succeeded and the output is not empty. A failed, killed, cancelled
// or empty rendering leaves no output of its own: the rendering goes to a temporary file
// beside `output` (base/atomicfile.h), renamed over it only on success, so a file that was
// there before stays as it was. An output path holding " or ^ is refused before anything
// starts. `progress`, when set, receives whole percents while the renderer runs (on the
// calling thread). `error`, when given, receives the text that says why on failure: the
// renderer's own text, or the system's text when it could not be started. When `cancel`
// is set meanwhile, the renderer is stopped and the call fails with "cancelled".
// `notStarted`, when given, tells whether the failure was that the renderer could not be
// started at all (the error is then the system's text alone).
//
// `failure`, when given, receives why it failed as a code, for callers that word the reason
// themselves (the windows, in German: RenderFailureText in editor/export.h); `error` stays
// the renderer's English text for the command line. The renderer's error crosses the process
// boundary with its kind and values (bepipe's FW_ERROR_RECORD_FD): `rendererError` holds it
// when the renderer failed with a record this build reads, its what() the line the renderer
// wrote to standard error.
struct RenderFailure {
    enum Kind {
        None,
        NoOutput,      // no output path
        UnsafeOutput,  // the output path holds " or ^
        CannotCreate,  // no temporary file beside the output (systemError)
        CannotStart,   // the renderer did not start (systemError)
        Cancelled,     // `cancel` was set; the renderer was stopped
        StatusLost,    // its exit status was lost; its output is not trusted
        Signal,        // ended by signal `number`
        ExitStatus,    // ended with exit status `number` (-1: not a normal exit)
        WroteNothing,  // ended well but wrote nothing
        CannotWrite,   // the finished rendering cannot be renamed over the output (systemError)
        NotAFile,      // the output is there and no regular file (a device, a FIFO): left alone
        DanglingLink,  // the output is a symbolic link to nothing: left alone
    };
    RenderFailure() = default;
    RenderFailure(Kind k, int n, int system, QString text)
        : kind(k), number(n), systemError(system), rendererText(std::move(text))
    {
    }

    Kind kind = None;
    int number = 0;
    int systemError = 0;
    QString rendererText;  // what the renderer wrote to its standard error, in its own words
    std::optional<fw::Error> rendererError;  // the renderer's error with its kind, when it sent one
};
bool RunRenderer(const QString& expression, const QString& output, const std::function<void(int)>& progress = {},
                 QString* error = nullptr, const std::atomic<bool>* cancel = nullptr, bool* notStarted = nullptr,
                 RenderFailure* failure = nullptr);

// RunRenderer's rendering into `fd`, an empty file open for writing that the caller owns
// (a PendingFile kept as scratch): the same failures save those of the output path, and
// nothing is renamed. The file holds the rendering when this returns true.
bool RunRendererInto(const QString& expression, int fd, const std::function<void(int)>& progress = {},
                     QString* error = nullptr, const std::atomic<bool>* cancel = nullptr, bool* notStarted = nullptr,
                     RenderFailure* failure = nullptr);

// The renderer RunRenderer starts: ProgramFolder() + "data/bepipe", unless a test has set
// another program with SetRendererPathForTesting (an empty path restores the default).
// Test programs live outside the program folder, so they point it at the built renderer.
QString RendererPath();
void SetRendererPathForTesting(const QString& path);
