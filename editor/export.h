// Rendering a merge script to a WAV file, the way the editor's WAV export does it.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "editor/cutlist.h"
#include "editor/tempscripts.h"
#include "media/tvideo.h"

// Why `output` cannot receive the export, or an empty text when it can: no name, a path
// that cannot stand in the renderer's expression, or a file that the rendering reads (one
// of the records' WAV or video files, compared by file identity, so links and other
// spellings of the same file are caught).
QString WavExportRefusal(const TVideo& cut, const TVideo& uncut, const QString& output);

// Writes the merge script for the records and the list to "temp.avs" in the process's
// private temporary folder (editor/tempscripts.h), renders it through the import template
// into `output` and removes the script on every path. Refused before anything runs: an
// output WavExportRefusal names. Returns false with a message in `error` on any failure
// (the refusal, the script generator's error, the renderer's error text); no output of this
// call remains then, and a file that stood at `output` before stays as it was. `progress`
// receives whole percents while the renderer runs. The two steps below, on one thread.
bool ExportMergeWav(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output,
                    QString* error = nullptr, const std::function<void(int)>& progress = {});

// The first step, on the caller's thread (writing the script stamps the list's rates): the
// refusals and the script, handed over in `script`. Returns an empty text when the
// rendering may start, else why not (nothing remains then).
QString PrepareWavExport(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output,
                         std::shared_ptr<TempScript>* script);

// The second step, on any thread: renders the prepared script into `output` (RunRenderer:
// `progress` on this thread, `cancel` stops it and the output stays as it was). Returns
// false with the renderer's text in `error`.
// `notStarted` as RunRenderer's.
bool RenderWavExport(const TempScript& script, const QString& output, QString* error = nullptr,
                     const std::function<void(int)>& progress = {}, const std::atomic<bool>* cancel = nullptr,
                     bool* notStarted = nullptr);

// True when `path` names one of the records' WAV or video files (by file identity).
bool IsPairInputFile(const TVideo& cut, const TVideo& uncut, const QString& path);
// The message for an output refused because it is one of the input files.
QString InputAsOutputText(const QString& path);
