#include "editor/preview.h"

#include <QFile>

#include "editor/mergescript.h"
#include "editor/tempscripts.h"
#include "media/utools.h"

QString PreviewPlayerPath() { return ProgramFolder() + QStringLiteral("data/mpc"); }

QString PreviewMergeScript(const TVideo& cut, const TVideo& uncut, CutList& list)
{
    const ScriptJob job;
    if (!job.Acquired()) return ScriptJobBusyText();
    const QString script = TempScriptPath(QStringLiteral("vorschau.avs"));
    if (script.isEmpty()) return QStringLiteral("Der temporäre Ordner für das Skript kann nicht angelegt werden.");
    // The parameter text is split at blanks outside double quotes; a quote in the path
    // would end the argument early.
    if (!IsScriptSafePath(script))
        return QStringLiteral("Der temporäre Ordner enthält \" oder ^ und kann nicht verwendet werden: ") + script;

    struct RemoveScript {
        QString path;
        ~RemoveScript() { QFile::remove(path); }
    } removeScript{script};
    WriteMergeScript(script, cut, uncut, list);
    RunAndWait(PreviewPlayerPath(), QLatin1Char('"') + script + QLatin1Char('"'));
    return {};
}
