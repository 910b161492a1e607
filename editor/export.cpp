#include "editor/export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "editor/filelayer.h"
#include "editor/mergescript.h"
#include "editor/tempscripts.h"
#include "media/renderer.h"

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

QString PrepareWavExport(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output,
                         std::shared_ptr<TempScript>* script)
{
    const QString refusal = WavExportRefusal(cut, uncut, output);
    if (!refusal.isEmpty()) return refusal;
    const QString path = TempScriptPath(QStringLiteral("temp.avs"));
    if (path.isEmpty()) return QStringLiteral("Der temporäre Ordner für das Skript kann nicht angelegt werden.");
    if (!IsScriptSafePath(path))
        return QStringLiteral("Der temporäre Ordner enthält \" oder ^ und kann nicht verwendet werden: ") + path;
    if (SameFile(output, path)) return QStringLiteral("Die Ausgabedatei ist das temporäre Skript: ") + output;

    auto written = std::make_shared<TempScript>(path);  // removes a part written before a failure
    try {
        WriteMergeScript(path, cut, uncut, list);
    } catch (const EFwError& e) {
        return e.message();
    }
    *script = std::move(written);
    return {};
}

bool RenderWavExport(const TempScript& script, const QString& output, QString* error,
                     const std::function<void(int)>& progress, const std::atomic<bool>* cancel, bool* notStarted)
{
    QString renderError;
    if (RunRenderer(QStringLiteral("Import(^") + script.Path() + QStringLiteral("^)"), output, progress, &renderError,
                    cancel, notStarted)) {
        if (error) error->clear();
        return true;
    }
    if (error)
        *error = renderError.isEmpty() ? QStringLiteral("Der Renderer hat keine Ausgabe erzeugt.") : renderError;
    return false;
}

bool ExportMergeWav(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output, QString* error,
                    const std::function<void(int)>& progress)
{
    std::shared_ptr<TempScript> script;
    const QString refusal = PrepareWavExport(cut, uncut, list, output, &script);
    if (!refusal.isEmpty()) {
        if (error) *error = refusal;
        return false;
    }
    return RenderWavExport(*script, output, error, progress);
}
