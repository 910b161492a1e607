#include "editor/export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "editor/filelayer.h"
#include "editor/mergescript.h"
#include "editor/tempscripts.h"
#include "media/reasons.h"
#include "media/utools.h"

namespace {

// True when `a` and `b` name the same file: the same inode when both exist (this sees
// through symbolic and hard links), else the same absolute path.
bool SameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) return false;
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

}  // namespace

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

QString WavExportRefusal(const TVideo& cut, const TVideo& uncut, const QString& output)
{
    if (output.isEmpty()) return QStringLiteral("Keine Ausgabedatei angegeben.");
    if (!IsScriptSafePath(output))
        return QStringLiteral("Der Pfad der Ausgabedatei enthält \" oder ^ und kann nicht verwendet werden: ") + output;
    // The rendering reads these files while it writes the output.
    if (IsPairInputFile(cut, uncut, output)) return InputAsOutputText(output);
    return {};
}

bool ExportMergeWav(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output,
                    QString* error, const std::function<void(int)>& progress, RenderFailure* renderFailure)
{
    if (renderFailure) *renderFailure = {};
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (error) error->clear();
    const QString refusal = WavExportRefusal(cut, uncut, output);
    if (!refusal.isEmpty()) return fail(refusal);

    const ScriptJob job;
    if (!job.Acquired()) return fail(ScriptJobBusyText());
    const QString script = TempScriptPath(QStringLiteral("temp.avs"));
    if (script.isEmpty()) return fail(QStringLiteral("Der temporäre Ordner für das Skript kann nicht angelegt werden."));
    if (!IsScriptSafePath(script))
        return fail(QStringLiteral("Der temporäre Ordner enthält \" oder ^ und kann nicht verwendet werden: ") + script);
    if (SameFile(output, script)) return fail(QStringLiteral("Die Ausgabedatei ist das temporäre Skript: ") + output);

    struct RemoveScript {
        QString path;
        ~RemoveScript() { QFile::remove(path); }
    } removeScript{script};

    try {
        WriteMergeScript(script, cut, uncut, list);
    } catch (const EFwError& e) {
        return fail(e.message());
    }
    QString renderError;
    if (!RunRenderer(QStringLiteral("Import(^") + script + QStringLiteral("^)"), output, progress, &renderError,
                     renderFailure))
        return fail(renderError.isEmpty() ? QStringLiteral("Der Renderer hat keine Ausgabe erzeugt.") : renderError);
    return true;
}

QString RenderFailureText(const RenderFailure& failure)
{
    const QString reason = failure.systemError ? QStringLiteral(": ") + SystemReasonText(failure.systemError) : QString();
    QString text;
    switch (failure.kind) {
    case RenderFailure::None: break;
    case RenderFailure::NoOutput: text = QStringLiteral("Keine Ausgabedatei angegeben."); break;
    case RenderFailure::UnsafeOutput: text = QStringLiteral("Der Pfad der Ausgabedatei enthält \" oder ^."); break;
    case RenderFailure::CannotCreate:
        text = QStringLiteral("Neben der Ausgabedatei kann keine Datei angelegt werden") + reason + u'.';
        break;
    case RenderFailure::CannotStart: text = QStringLiteral("Der Renderer kann nicht gestartet werden") + reason + u'.'; break;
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
    case RenderFailure::CannotWrite:
        text = QStringLiteral("Die Ausgabedatei kann nicht geschrieben werden") + reason + u'.';
        break;
    }
    if (!failure.rendererText.isEmpty()) text += QStringLiteral("\nMeldung des Renderers:\n") + failure.rendererText;
    return text;
}
