#include "editor/export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "editor/filelayer.h"
#include "editor/mergescript.h"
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

// Only one export at a time: the runner processes events while it waits, and a second
// export started meanwhile would share the temporary script.
bool g_exportRunning = false;

}  // namespace

bool ExportMergeWav(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output,
                    QString* error, const std::function<void(int)>& progress)
{
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (error) error->clear();
    if (g_exportRunning) return fail(QStringLiteral("Es läuft bereits ein WAV-Export."));
    if (output.isEmpty()) return fail(QStringLiteral("Keine Ausgabedatei angegeben."));
    if (!IsScriptSafePath(output))
        return fail(QStringLiteral("Der Pfad der Ausgabedatei enthält \" oder ^ und kann nicht verwendet werden: ") + output);

    // The rendering reads these files while it writes the output.
    for (const QString& input : {cut.AudioFile, uncut.AudioFile, cut.VideoFile, uncut.VideoFile}) {
        if (SameFile(output, input))
            return fail(QStringLiteral("Die Ausgabedatei ist eine der Eingabedateien: ") + output);
    }

    const QString dataFolder = ProgramFolder() + QStringLiteral("data");
    const QString script = dataFolder + QStringLiteral("/temp.avs");
    if (!IsScriptSafePath(script))
        return fail(QStringLiteral("Der Programmordner enthält \" oder ^ und kann nicht verwendet werden: ") + dataFolder);
    if (SameFile(output, script))
        return fail(QStringLiteral("Die Ausgabedatei ist das temporäre Skript: ") + output);

    g_exportRunning = true;
    struct Done {
        QString script;
        ~Done()
        {
            QFile::remove(script);
            g_exportRunning = false;
        }
    } done{script};

    try {
        QDir().mkpath(dataFolder);
        WriteMergeScript(script, cut, uncut, list);
    } catch (const EFwError& e) {
        return fail(e.message());
    }
    QString renderError;
    const bool ok = RunRenderer(QStringLiteral("Import(^") + script + QStringLiteral("^)"), output, progress,
                                &renderError);
    if (!ok) return fail(renderError);
    return true;
}
