// Rendering a merge script to a WAV file, the way the editor's WAV export does it.
#pragma once

#include <QString>
#include <functional>

#include "editor/cutlist.h"
#include "media/tvideo.h"

// Writes the merge script for the records and the list to data/temp.avs in the program
// folder, renders it through the import template into `output` and removes the script.
// An output that is one of the two input WAV files is refused before anything runs.
// Returns false with a message in `error` on any failure; no output file remains then.
bool ExportMergeWav(const TVideo& cut, const TVideo& uncut, CutList& list, const QString& output,
                    QString* error = nullptr, const std::function<void(int)>& progress = {});
