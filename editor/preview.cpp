/*
 * Ties the script's file to a shared TempScript: it is written under that owner, then the player
 * runs on its path. Refusals come back as texts, while a failed write leaves as an exception.
 */
#include "editor/preview.h"

#include "base/reasons.h"
#include "editor/mergescript.h"
#include "render/process.h"
#include "render/programfolder.h"
#include "render/renderer.h"

QString PreviewPlayerPath() { return ProgramFolder() + QStringLiteral("data/mpc"); }

QString PreparePreview(const TVideo& cut, const TVideo& uncut, CutList& list, std::shared_ptr<TempScript>* script,
                       const MergeOptions& options)
{
    const QString path = TempScriptPath(QStringLiteral("vorschau.avs"));
    if (path.isEmpty()) return QStringLiteral("Der temporäre Ordner für das Skript kann nicht angelegt werden.");
    // The parameter text is split at blanks outside double quotes; a quote in the path
    // would end the argument early.
    if (!IsScriptSafePath(path))
        return QStringLiteral("Der temporäre Ordner enthält \" oder ^ und kann nicht verwendet werden: ") + path;
    auto written = std::make_shared<TempScript>(path);  // removes a part written before a failure
    // The caller's pointer is set only after this returns, so a refusal or a throw leaves it as it
    // was.
    WriteMergeScript(path, cut, uncut, list, options);
    *script = std::move(written);
    return {};
}

QString RunPreview(const TempScript& script, const std::atomic<bool>* cancel)
{
    // Unquoted, "/tmp/a b/vorschau.avs" would split into two arguments. The caller must keep an
    // owner of the script until this returns.
    const ProcessOutcome o =
        RunProcess(PreviewPlayerPath(), SplitParams(QLatin1Char('"') + script.Path() + QLatin1Char('"')), {}, cancel);
    // Only a failed start gives a text; how a started player ended is not looked at.
    return o.started ? QString() : SystemReasonText(o.startError);
}

QString PreviewMergeScript(const TVideo& cut, const TVideo& uncut, CutList& list)
{
    std::shared_ptr<TempScript> script;
    const QString refusal = PreparePreview(cut, uncut, list, &script);
    if (!refusal.isEmpty()) return refusal;
    // After a refusal the pointer is still null, hence the return before this.
    return RunPreview(*script);
}
