// Rendering a merge script to a WAV file, the way the editor's WAV export does it, or to the
// other forms of the merged track: FLAC, and MKV (the uncut video with the track added).
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "editor/cutlist.h"
#include "editor/mergescript.h"
#include "editor/tempscripts.h"
#include "probe/tvideo.h"
#include "render/renderer.h"

// Why `output` cannot receive the export, or an empty text when it can: no name, a path
// that cannot stand in the renderer's expression, or a file that the rendering reads (one
// of the records' WAV or video files, compared by file identity, so links and other
// spellings of the same file are caught).
QString TrackExportRefusal(const TVideo& cut, const TVideo& uncut, const QString& output);

// Writes the merge script for the records and the list to "temp.avs" in the process's
// private temporary folder (editor/tempscripts.h), renders it through the import template
// into `output` and removes the script on every path. Refused before anything runs: an
// output TrackExportRefusal names. Returns false with a message in `error` on any failure
// (the refusal, the script generator's error, the renderer's error text); no output of this
// call remains then, and a file that stood at `output` before stays as it was. `progress`
// receives whole percents while the job runs. The two steps below, on one thread.
//
// `renderFailure`, when given, receives the renderer's failure (kind None when the call failed
// before or without the renderer, e.g. in the FLAC encoder or the muxer); `error` then holds
// the renderer's English text, and a window words it with RenderFailureText.
//
// The output's extension picks the form (TrackFileKindOf): WAV as the renderer writes it;
// FLAC and MKV from a WAV rendered beside the output first and removed on every path (see
// RenderTrackFile; MuxTrack with the uncut record's video, the language "deu" and the
// uncut version's own audio and subtitle tracks kept after the new one). `rounded`, when
// given, is set true when a floating-point track was stored as 24-bit integers.
bool ExportMergedTrack(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output,
                    QString* error = nullptr, const std::function<void(int)>& progress = {},
                    bool* rounded = nullptr, RenderFailure* renderFailure = nullptr, const MergeOptions& options = {});

enum class TrackFileKind { Wav, Flac, Mkv };
// By the name's extension, in any case: ".flac" FLAC, ".mkv" MKV, anything else WAV.
TrackFileKind TrackFileKindOf(const QString& path);

// Renders `expression` into `output` as RunRenderer does; when `output` names a FLAC file,
// the WAV goes to a temporary file beside it and is stored as FLAC (WriteFlacFile: integer
// tracks bit-exact, floating point rounded to 24 bits, which sets `rounded`). The same
// guarantees as RunRenderer: on failure or cancel no file of this call remains and a file
// that stood at `output` is unchanged. `progress` receives whole percents over the whole
// job, on the calling thread. `cancel` and `notStarted` as RunRenderer's; `cancel` also
// stops the FLAC encoder. `renderFailure` as ExportMergedTrack's. `kindedFailure`, when given,
// receives the error with its kind (base/error.h) of a failure that is not the renderer's: the
// FLAC writer's, or this call's own (an output path holding " or ^ for FLAC, no temporary WAV,
// cancelled after the rendering); `error` is then its English, for instance
// "The output path contains \" or ^: /a\"b.flac".
bool RenderTrackFile(const QString& expression, const QString& output, const std::function<void(int)>& progress = {},
                     QString* error = nullptr, bool* rounded = nullptr, const std::atomic<bool>* cancel = nullptr,
                     bool* notStarted = nullptr, RenderFailure* renderFailure = nullptr,
                     std::optional<fw::Error>* kindedFailure = nullptr);

// The first step, on the caller's thread (writing the script stamps the list's rates): the
// refusals and the script, handed over in `script`. Returns an empty text when the
// rendering may start, else why not (nothing remains then).
QString PrepareTrackExport(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output,
                         std::shared_ptr<TempScript>* script, const MergeOptions& options = {});

// The second step, on any thread: renders the prepared script into `output` in the form
// its extension picks (WAV, FLAC or MKV, as ExportMergedTrack; `uncutVideo` is the video an
// MKV output takes its streams from). `progress` on this thread; `cancel` stops the
// renderer, the FLAC encoder or the muxer, and the output stays as it was; a failure
// leaves nothing of its own either. Returns false with the renderer's, encoder's or
// muxer's text in `error`. `notStarted` as RunRenderer's; `rounded` and `renderFailure` as
// ExportMergedTrack's; `kindedFailure` as RenderTrackFile's, the muxer's error with its kind
// too, and "The renderer wrote nothing." (RendererWroteNothing) for a step that failed
// without a word.
bool RenderTrackExport(const TempScript& script, const QString& output, const QString& uncutVideo,
                     QString* error = nullptr, const std::function<void(int)>& progress = {},
                     const std::atomic<bool>* cancel = nullptr, bool* notStarted = nullptr, bool* rounded = nullptr,
                     RenderFailure* renderFailure = nullptr,
                     std::optional<fw::Error>* kindedFailure = nullptr);

// A failed rendering in German, for a window: one sentence for the failure ("Der Renderer
// ist fehlgeschlagen (Exit-Status 3).", with the system's reason where there is one), then,
// when the renderer said why, "Meldung des Renderers:" and its text in German
// (GermanEngineText, line by line) on the next line.
QString RenderFailureText(const RenderFailure& failure);

// True when `path` names one of the records' WAV or video files (by file identity).
bool IsPairInputFile(const TVideo& cut, const TVideo& uncut, const QString& path);
// The message for an output refused because it is one of the input files.
QString InputAsOutputText(const QString& path);
