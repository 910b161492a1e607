// The editor's preview: the merge script shown in the preview player.
#pragma once

#include <QString>

#include "editor/cutlist.h"
#include "media/tvideo.h"

// The preview player: ProgramFolder() + "data/mpc".
QString PreviewPlayerPath();

// Writes the merge script for the records and the list to "vorschau.avs" in the process's
// private temporary folder, starts the player with the script path in double quotes as its
// parameter text through RunAndWait (which processes events while it waits and shows the
// system's text when the player cannot start), and removes the script on every path.
// Returns an empty text when the player ran (or failed to start: RunAndWait has reported
// that), or a message for the user when the preview was refused before anything ran:
// another preview or export runs (ScriptJob), or the temporary folder is unusable. Throws
// EFwError (editor/filelayer.h) when the script cannot be written; nothing is started then.
QString PreviewMergeScript(const TVideo& cut, const TVideo& uncut, CutList& list);
