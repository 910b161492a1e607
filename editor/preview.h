// The editor's preview: the merge script shown in the preview player. In two steps, so a
// window can run the second as a job: the script is written on the caller's thread (writing
// it stamps the list's rates), the player runs on any thread.
#pragma once

#include <QString>

#include <atomic>
#include <memory>

#include "editor/cutlist.h"
#include "editor/mergescript.h"
#include "editor/tempscripts.h"
#include "probe/tvideo.h"

// The preview player: ProgramFolder() + "data/mpc".
QString PreviewPlayerPath();

// Writes the merge script for the records and the list to "vorschau.avs" in the process's
// private temporary folder and hands it over in `script` (removed when the last owner lets
// go). Returns an empty text when the script is ready, or a message for the user when the
// preview is refused before anything is written: the temporary folder is unusable or its
// path cannot stand in the player's parameter text. Throws EFwError (editor/filelayer.h)
// when the script cannot be written; nothing remains then.
// `options` as for the export, so that the preview plays what "Speichere WAV" writes.
QString PreparePreview(const TVideo& cut, const TVideo& uncut, CutList& list, std::shared_ptr<TempScript>* script,
                       const MergeOptions& options = {});

// Starts the player with the script path in double quotes as its parameter text and waits
// until it ends (or `cancel` is set: the player is stopped). Returns an empty text when the
// player ran, else the system's reason in German (SystemReasonText, base/reasons.h) for why
// it could not start, for a window to show. Any thread.
QString RunPreview(const TempScript& script, const std::atomic<bool>* cancel = nullptr);

// Both steps on the calling thread; the script is removed on every path. Returns the first
// non-empty text of the two.
QString PreviewMergeScript(const TVideo& cut, const TVideo& uncut, CutList& list);
