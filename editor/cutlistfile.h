// The cut list file (extension fwc): an 8-byte header (a word that is 1 when written, then
// the entry count N) and N records of 12 bytes (Cut, CutSync, UncutSync), all signed 32-bit
// little-endian. Only the frame numbers are stored.
//
// Errors: the load and save operations throw EFwError (editor/filelayer.h) carrying the
// file layer's text; the editor lets it reach the error report, the command-line tool
// prints it.
#pragma once

#include <QByteArray>
#include <QString>

#include "editor/cutlist.h"

// The file's bytes for the list, entries in list order.
QByteArray EncodeCutList(const CutList& list);

// What the save command shows instead of asking for a file when there is nothing to save
// ("Keine Cuts vorhanden!"), or an empty text when the list can be saved.
QString CutListSaveRefusal(const CutList& list);

// Writes the list to `path`, replacing a file of that name only once the whole new file has
// been written; a failed save leaves the previous file as it was. Throws EFwError:
// `Datei "<path>" kann nicht erstellt werden. <reason>` or "Stream-Schreibfehler". Writes an
// empty list too (a header with the count 0); the save command refuses that beforehand.
void SaveCutList(const QString& path, const CutList& list);

// Replaces the list's entries by the file's, in file order, with the frame rates 0.0 and
// nothing selected. The header word is not looked at, a count of zero or less means no
// entries, bytes after the last counted record are ignored, and the values are not tested.
// The list changes only when the whole file has been read: on any failure it keeps exactly
// the entries it had. Throws EFwError: "Datei <path> kann nicht geöffnet werden. <reason>"
// or "Stream-Lesefehler" (the file ends inside the header or a counted record).
void LoadCutList(const QString& path, CutList& list);

// What keeps the bytes of a cut list file from being a whole, non-empty list, in English
// without a prefix, or an empty text when they are one. For readers that must not take a
// damaged file for a short or empty list (the command line's verify); LoadCutList stays
// tolerant. `start` holds the file's first bytes (the first 8 are enough), `fileSize` its
// length. In the order they are tested:
//   "it ends inside its 8-byte header (3 bytes)"        (also "(0 bytes)")
//   "its header counts -1 entries"                      (any count below 0)
//   "it holds no entries"                               (count 0, nothing after the header)
//   "its header counts 5 entries, but 44 bytes follow it (room for 3)"
//   "its header counts 2 entries, but 30 bytes follow them"
//   "its header counts 0 entries, but 24 bytes follow it"
// The header word is not looked at, as LoadCutList does not.
QString CutListDamage(const QByteArray& start, qint64 fileSize);
