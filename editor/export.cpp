/*
 * Exports the merged track in two steps that share a temporary script. PrepareTrackExport refuses
 * unusable outputs and writes the script; RenderTrackExport imports it by path and chooses the
 * form from the output's extension. WAV goes straight to RunRenderer, while FLAC and MKV pass
 * through RenderThenStore, which renders a scratch WAV and hands it to a callback that encodes or
 * muxes it. The script must exist until the rendering has ended, which its shared owner ensures.
 * Results travel back through optional pointers, so each is tested before it is written.
 */
#include "editor/export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "base/atomicfile.h"
#include "base/reasons.h"
#include "editor/filelayer.h"
#include "editor/mergescript.h"
#include "editor/tempscripts.h"
#include "render/flacfile.h"
#include "render/mux.h"
#include "render/renderer.h"

namespace {

// True when `a` and `b` name the same file: the same inode when both exist (this sees
// through symbolic and hard links), else the same absolute path.
bool SameFile(const QString& a, const QString& b)
{
    // An unset name stands for no file, so a record without a video or audio name matches no
    // output.
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat sa, sb;
    // Inode numbers are unique only within one file system, so the device is compared too. stat()
    // follows symbolic links, which is why a link to an input counts as that input.
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Reached when at least one of the two does not exist, as is usual for a new output. The
    // comparison is textual: "/a/x/../b.wav" equals "/a/b.wav", but links are not resolved.
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// Gives `e` as the failure: its English into `error`, itself into `kindedFailure`, each where
// given; false, for the caller to return.
bool Fail(const fw::Error& e, QString* error, std::optional<fw::Error>* kindedFailure)
{
    if (error) *error = QString::fromStdString(e.what());
    if (kindedFailure) *kindedFailure = e;
    return false;
}

// Progress of one step of a job, as whole percents of the whole: the step covers
// [from, to) of it.
std::function<void(int)> Span(const std::function<void(int)>& progress, int from, int to)
{
    // An absent callback stays absent. Wrapping it would give a function that tests as set and
    // throws std::bad_function_call when it is called.
    if (!progress) return {};
    // The division comes last so that whole percents survive: for a step from 80 to 100, 50
    // percent gives 80 + 50 * 20 / 100 = 90. `progress` is captured by value because the returned
    // function outlives this call.
    return [progress, from, to](int percent) { progress(from + percent * (to - from) / 100); };
}

// Renders `expression` to a temporary WAV beside `output` and hands its path to `store`,
// which writes `output` from it; the temporary WAV is removed on every path. `cancel` and
// `notStarted` go to the renderer; `store` is not called when the rendering failed or
// `cancel` was set meanwhile. A failure of its own (no temporary WAV, cancelled) goes with its
// kind into `kindedFailure`, where given.
bool RenderThenStore(const QString& expression, const QString& output, const std::function<void(int)>& progress,
                     QString* error, int renderShare, const std::atomic<bool>* cancel, bool* notStarted,
                     RenderFailure* renderFailure, std::optional<fw::Error>* kindedFailure,
                     const std::function<bool(const std::string& wav, const std::function<void(int)>&, QString*)>& store)
{
    // Set before the temporary file is made, so a failure there does not leave the caller's old
    // value standing.
    if (notStarted) *notStarted = false;
    // Scratch, never committed: gone with this object, and unnamed where the file system
    // allows, so that not even a killed process leaves it.
    const std::string target = QFile::encodeName(output).toStdString();
    const fw::PendingFile wav(target);
    if (wav.Error()) return Fail(fw::FileWriteFailure(target, wav.Error()), error, kindedFailure);
    // The renderer writes through the open descriptor, so the scratch file needs no name for this
    // step. Its own 0 to 100 percent is shown as 0 to `renderShare`.
    if (!RunRendererInto(expression, wav.Fd(), Span(progress, 0, renderShare), error, cancel, notStarted,
                         renderFailure))
        return false;
    // The flag may be set after the renderer has already finished successfully; this keeps a long
    // encoding or muxing from starting then.
    if (cancel && cancel->load()) return Fail(fw::Error(fw::ErrorKind::CancelledBare, {}), error, kindedFailure);
    // `wav` lives until `store` has returned, so the path is good only during that call and
    // `store` must not keep it.
    return store(wav.ReadPath(), Span(progress, renderShare, 100), error);
}

}  // namespace

TrackFileKind TrackFileKindOf(const QString& path)
{
    // suffix() is what follows the last dot: "take.1.FLAC" gives "flac", and a name without a dot
    // gives an empty suffix and so WAV.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("flac")) return TrackFileKind::Flac;
    if (suffix == QLatin1String("mkv")) return TrackFileKind::Mkv;
    return TrackFileKind::Wav;
}

bool RenderTrackFile(const QString& expression, const QString& output, const std::function<void(int)>& progress,
                     QString* error, bool* rounded, const std::atomic<bool>* cancel, bool* notStarted,
                     RenderFailure* renderFailure, std::optional<fw::Error>* kindedFailure)
{
    // The optional results are cleared first, so that a caller reusing its variables cannot take
    // an earlier job's failure or rounding for this one's.
    if (kindedFailure) kindedFailure->reset();
    if (rounded) *rounded = false;
    if (renderFailure) *renderFailure = {};
    // Refused before anything runs, whatever the form (the FLAC store would refuse it only
    // after the rendering).
    const std::string target = QFile::encodeName(output).toStdString();
    // Only these two answers end the call here. Any other goes on, and the step that writes the
    // output has to report it.
    const fw::FileWriteError refused = fw::OutputRefusal(target);
    if (refused.step == fw::FileWriteError::NotAFile || refused.step == fw::FileWriteError::DanglingLink) {
        // `renderFailure` is filled although no renderer ran, so that RenderFailureText has a kind
        // to word; `error` receives the English text.
        if (renderFailure)
            renderFailure->kind =
                refused.step == fw::FileWriteError::NotAFile ? RenderFailure::NotAFile : RenderFailure::DanglingLink;
        if (error) *error = QString::fromStdString(fw::FileWriteErrorText(output.toStdString(), refused));
        if (notStarted) *notStarted = false;
        return false;
    }
    // An MKV name would take this branch as well. RenderTrackExport handles that form itself and
    // calls here only for the other two.
    if (TrackFileKindOf(output) != TrackFileKind::Flac)
        return RunRenderer(expression, output, progress, error, cancel, notStarted, renderFailure);
    if (error) error->clear();
    if (notStarted) *notStarted = false;
    if (!IsScriptSafePath(output))
        return Fail(fw::Error(fw::ErrorKind::UnsafeOutputPath, {output.toStdString()}), error, kindedFailure);
    // Rendering fills 0 to 90 percent and the encoder the rest, so an encoder halfway through
    // shows 95.
    return RenderThenStore(expression, output, progress, error, 90, cancel, notStarted, renderFailure, kindedFailure,
                           [&](const std::string& wav, const std::function<void(int)>& step, QString* why) {
                               std::string text;
                               // The writer puts the kind of its error straight into
                               // `kindedFailure`; only its text needs converting, and `why` is the
                               // `error` given to RenderThenStore.
                               if (WriteFlacFile(wav, QFile::encodeName(output).toStdString(), rounded, &text, step, cancel,
                                                 kindedFailure))
                                   return true;
                               if (why) *why = QString::fromStdString(text);
                               return false;
                           });
}

bool IsPairInputFile(const TVideo& cut, const TVideo& uncut, const QString& path)
{
    for (const QString& input : {cut.AudioFile, uncut.AudioFile, cut.VideoFile, uncut.VideoFile})
        if (SameFile(path, input)) return true;
    return false;
}

QString InputAsOutputText(const QString& path)
{
    return QStringLiteral("Die Ausgabedatei ist eine der Eingabedateien und kann nicht überschrieben werden:\n") + path;
}

QString TrackExportRefusal(const TVideo& cut, const TVideo& uncut, const QString& output)
{
    // The first reason found is returned, so the order decides which message appears. The tests on
    // the name alone come first, before those that ask the file system.
    if (output.isEmpty()) return QStringLiteral("Keine Ausgabedatei angegeben.");
    if (!IsScriptSafePath(output))
        return QStringLiteral("Der Pfad der Ausgabedatei enthält \" oder ^ und kann nicht verwendet werden: ") + output;
    // The rendering reads these files while it writes the output.
    if (IsPairInputFile(cut, uncut, output)) return InputAsOutputText(output);
    // Only a special file and a link to nothing are refused here; the other steps fall to the
    // default and count as no objection, leaving such a failure to the export itself.
    switch (fw::OutputRefusal(QFile::encodeName(output).toStdString()).step) {
    case fw::FileWriteError::NotAFile: return NotAFileText(output);
    case fw::FileWriteError::DanglingLink: return DanglingLinkText(output);
    default: break;
    }
    return {};
}

QString PrepareTrackExport(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output,
                         std::shared_ptr<TempScript>* script, const MergeOptions& options)
{
    const QString refusal = TrackExportRefusal(cut, uncut, output);
    if (!refusal.isEmpty()) return refusal;
    const QString path = TempScriptPath(QStringLiteral("temp.avs"));
    if (path.isEmpty()) return QStringLiteral("Der temporäre Ordner für das Skript kann nicht angelegt werden.");
    // RenderTrackExport puts this path between ^ marks in its Import expression, where a ^ in the
    // path would end the string early.
    if (!IsScriptSafePath(path))
        return QStringLiteral("Der temporäre Ordner enthält \" oder ^ und kann nicht verwendet werden: ") + path;
    // Such an output would replace the script the renderer is to import.
    if (SameFile(output, path)) return QStringLiteral("Die Ausgabedatei ist das temporäre Skript: ") + output;

    // Created before the write, and handed to `*script` only after it has succeeded. On a failure
    // this is the sole owner, so the file goes when the function returns and the caller's pointer
    // is left as it was.
    auto written = std::make_shared<TempScript>(path);  // removes a part written before a failure
    try {
        WriteMergeScript(path, cut, uncut, list, options);
    } catch (const EFwError& e) {
        return e.message();
    }
    *script = std::move(written);
    return {};
}

bool RenderTrackExport(const TempScript& script, const QString& output, const QString& uncutVideo, QString* error,
                     const std::function<void(int)>& progress, const std::atomic<bool>* cancel, bool* notStarted,
                     bool* rounded, RenderFailure* renderFailure, std::optional<fw::Error>* kindedFailure)
{
    if (kindedFailure) kindedFailure->reset();
    if (rounded) *rounded = false;
    if (renderFailure) *renderFailure = {};
    // Collected locally even when the caller passes no `error`, because the end of this function
    // must know whether the failed step gave a text.
    QString renderError;
    // The path goes in unescaped, which relies on the IsScriptSafePath test in PrepareTrackExport.
    const QString expression = QStringLiteral("Import(^") + script.Path() + QStringLiteral("^)");
    bool ok = false;
    if (TrackFileKindOf(output) == TrackFileKind::Mkv) {
        // Rendering fills 0 to 80 percent and muxing 80 to 100. The lambda captures by reference,
        // which holds because RenderThenStore calls it before returning.
        ok = RenderThenStore(expression, output, progress, &renderError, 80, cancel, notStarted, renderFailure,
                             kindedFailure, [&](const std::string& wav, const std::function<void(int)>& step, QString* why) {
                                 MuxRequest request;
                                 request.video = QFile::encodeName(uncutVideo).toStdString();
                                 request.audio = wav;
                                 request.output = QFile::encodeName(output).toStdString();
                                 const MuxResult muxed = MuxTrack(request, step, cancel);
                                 // Copied whether or not the muxing succeeded; the failure path
                                 // below sets it back to false.
                                 if (rounded) *rounded = muxed.rounded;
                                 if (!muxed.ok && why) *why = QString::fromStdString(muxed.error);
                                 if (!muxed.ok && kindedFailure) *kindedFailure = muxed.failure;
                                 return muxed.ok;
                             });
    } else {
        ok = RenderTrackFile(expression, output, progress, &renderError, rounded, cancel, notStarted, renderFailure,
                             kindedFailure);
    }
    if (ok) {
        if (error) error->clear();
        return true;
    }
    // A step can report rounding and still fail afterwards. With no new output there is nothing
    // that was rounded.
    if (rounded) *rounded = false;
    if (!renderError.isEmpty()) {
        if (error) *error = renderError;
        return false;
    }
    // A step that failed without a word: what is missing is the rendering.
    const fw::Error nothing(fw::ErrorKind::RendererWroteNothing, {});
    if (error) *error = QString::fromUtf8(nothing.what());
    // A kind that a step has already set is more exact than this general one, so it is kept.
    if (kindedFailure && !*kindedFailure) *kindedFailure = nothing;
    return false;
}

bool ExportMergedTrack(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output, QString* error,
                    const std::function<void(int)>& progress, bool* rounded, RenderFailure* renderFailure,
                    const MergeOptions& options)
{
    // Cleared here as well as in RenderTrackExport, since a refusal returns without reaching that
    // function.
    if (rounded) *rounded = false;
    if (renderFailure) *renderFailure = {};
    // Holds the script until this function returns, which is after the rendering; the file is then
    // removed on success and on failure alike.
    std::shared_ptr<TempScript> script;
    const QString refusal = PrepareTrackExport(cut, uncut, list, output, &script, options);
    if (!refusal.isEmpty()) {
        if (error) *error = refusal;
        return false;
    }
    // The two null pointers are `cancel` and `notStarted`: a job started this way cannot be
    // stopped by the caller.
    return RenderTrackExport(*script, output, uncut.VideoFile, error, progress, nullptr, nullptr, rounded, renderFailure);
}

QString RenderFailureText(const RenderFailure& failure)
{
    // Carries its own leading colon, so the sentences that use it read properly either way: "...
    // gestartet werden: <reason>." with a system error and "... gestartet werden." when the number
    // is 0.
    const QString reason = failure.systemError ? QStringLiteral(": ") + SystemReasonText(failure.systemError) : QString();
    QString text;
    switch (failure.kind) {
    // Adds no sentence of its own; a renderer text, if there is one, is still appended below.
    case RenderFailure::None: break;
    case RenderFailure::NoOutput: text = QStringLiteral("Keine Ausgabedatei angegeben."); break;
    case RenderFailure::UnsafeOutput: text = QStringLiteral("Der Pfad der Ausgabedatei enthält \" oder ^."); break;
    case RenderFailure::CannotCreate:
        text = QStringLiteral("Neben der Ausgabedatei kann keine Datei angelegt werden") + reason + u'.';
        break;
    case RenderFailure::CannotStart: text = QStringLiteral("Der Renderer kann nicht gestartet werden") + reason + u'.'; break;
    case RenderFailure::Cancelled: text = QStringLiteral("Abgebrochen."); break;
    case RenderFailure::StatusLost:
        text = QStringLiteral("Der Exit-Status des Renderers ging verloren; seine Ausgabe wird nicht verwendet.");
        break;
    case RenderFailure::Signal:
        text = QStringLiteral("Der Renderer wurde durch Signal ") + QString::number(failure.number) +
               QStringLiteral(" beendet.");
        break;
    case RenderFailure::ExitStatus:
        text = QStringLiteral("Der Renderer ist fehlgeschlagen (Exit-Status ") + QString::number(failure.number) +
               QStringLiteral(").");
        break;
    case RenderFailure::WroteNothing: text = QStringLiteral("Der Renderer hat nichts geschrieben."); break;
    case RenderFailure::NotAFile:
        text = QStringLiteral("Die Ausgabedatei ist keine gewöhnliche Datei (ein Gerät, ein FIFO oder ein Socket) und "
                              "wird nicht ersetzt.");
        break;
    case RenderFailure::DanglingLink:
        text = QStringLiteral("Die Ausgabedatei ist eine symbolische Verknüpfung ins Leere, keine gewöhnliche Datei, "
                              "und wird nicht ersetzt.");
        break;
    case RenderFailure::CannotWrite:
        text = QStringLiteral("Die Ausgabedatei kann nicht geschrieben werden") + reason + u'.';
        break;
    }
    if (!failure.rendererText.isEmpty()) {
        // The renderer speaks English on its standard error, a line per message; the line of
        // its error is worded from the error's kind, which it sent beside it.
        const QString kinded = failure.rendererError ? QString::fromStdString(failure.rendererError->what()) : QString();
        QStringList lines = failure.rendererText.split(u'\n');
        // Just the line equal to the error's English is worded from its kind, and the others go
        // through GermanEngineText. Testing `rendererError` first guards the dereference and keeps
        // blank lines from matching the empty `kinded` when no error was sent. An error text that
        // itself contains a line break would match none of the split lines.
        for (QString& line : lines)
            line = failure.rendererError && line == kinded ? GermanText(*failure.rendererError) : GermanEngineText(line);
        text += QStringLiteral("\nMeldung des Renderers:\n") + lines.join(u'\n');
    }
    return text;
}
