// Shared routines: program folder, file size, starting programs, rendering audio.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// The folder of the running executable, ending with "/".
QString ProgramFolder();

// Size of the file in bytes (low 32 bits, signed), or -1 when it cannot be opened.
int32_t FileSizeOf(const QString& path);

// Starts `file` directly (no shell) with `params` split into arguments at blanks outside
// double quotes (the quotes themselves removed) and waits in 50 ms steps, processing the
// application's events between them. A start that fails shows the system's error text,
// without its trailing full stop, in a plain message box.
void RunAndWait(const QString& file, const QString& params);

// Renders the audio of `expression` (every ^ standing for ") to a WAV file at `output`
// with data/bepipe. True when the renderer succeeded and the output is not empty; a failed,
// killed or empty rendering leaves no output file. A path holding " or ^ cannot be written
// into an expression: callers check with IsScriptSafePath. `progress`, when set, receives
// whole percents while the renderer runs. `error`, when given, receives the renderer's
// error text on failure.
bool RunRenderer(const QString& expression, const QString& output,
                 const std::function<void(int)>& progress = {}, QString* error = nullptr);

// False for a path that cannot stand between the quotes of an expression (" or ^).
bool IsScriptSafePath(const QString& path);
