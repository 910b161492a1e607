// Rendering a merge script to a WAV file, the way the editor's WAV export does it.
#pragma once

#include <QString>
#include <functional>

#include "editor/cutlist.h"
#include "media/tvideo.h"
#include "media/utools.h"

// Why `output` cannot receive the export, or an empty text when it can: no name, a path
// that cannot stand in the renderer's expression, or a file that the rendering reads (one
// of the records' WAV or video files, compared by file identity, so links and other
// spellings of the same file are caught).
QString WavExportRefusal(const TVideo& cut, const TVideo& uncut, const QString& output);

// Writes the merge script for the records and the list to "temp.avs" in the process's
// private temporary folder (editor/tempscripts.h), renders it through the import template
// into `output` and removes the script on every path. Refused before anything runs: an
// output WavExportRefusal names, and a second job while a preview or export runs
// (ScriptJob). Returns false with a message in `error` on any failure (the refusal, the
// script generator's error, the renderer's error text); no output of this call remains
// then, and a file that stood at `output` before stays as it was. `progress` receives whole
// percents while the renderer runs.
//
// `renderFailure`, when given, receives the renderer's failure (kind None when the call failed
// before or without the renderer); `error` then holds the renderer's English text, and a
// window words it with RenderFailureText.
bool ExportMergeWav(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output,
                    QString* error = nullptr, const std::function<void(int)>& progress = {},
                    RenderFailure* renderFailure = nullptr);

// A failed rendering in German, for a window: one sentence for the failure ("Der Renderer
// ist fehlgeschlagen (Exit-Status 3).", with the system's reason where there is one), then,
// when the renderer said why, "Meldung des Renderers:" and its own text on the next line.
QString RenderFailureText(const RenderFailure& failure);

// True when `path` names one of the records' WAV or video files (by file identity).
bool IsPairInputFile(const TVideo& cut, const TVideo& uncut, const QString& path);
// The message for an output refused because it is one of the input files.
QString InputAsOutputText(const QString& path);
