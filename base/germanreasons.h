// Failures in German, for what a window shows: the system's reasons and the English texts of
// the script engine, the video sources, the renderer and the track writers. Plain C++: the
// desktop program's windows use it through media/reasons.h, the preview player (which has no
// Qt) directly. The engine, the command-line program and the renderer's standard error keep
// their English; only what a user sees in a window passes through here. UTF-8 throughout.
#pragma once

#include <string>

namespace fw {

// The reason behind a failed system call with error number `err`: "Zugriff verweigert"
// for EACCES, "Kein Speicherplatz mehr auf dem Gerät" for ENOSPC, and so on for the
// failures a file or a started program meets; "Systemfehler <err>" for any other number.
// No trailing full stop.
std::string GermanSystemReason(int err);
// True when GermanSystemReason(err) has words of its own (is not "Systemfehler <err>").
bool HasGermanSystemReason(int err);

// The German form of a text the script engine, a video source, the renderer, the FLAC
// encoder or the muxer gives in its own English words. Names of functions, files, numbers
// and the script's place ("(x.avs, line 2, column 5)" -> "(x.avs, Zeile 2, Spalte 5)") are
// kept; the system's reason (strerror's text) becomes GermanSystemReason's; a library's text
// below them (FFMS2, FFmpeg, libsndfile, SoundTouch, soxr) that has no German form stays as a
// quoted detail after the German sentence it belongs to. A text with no German form at all
// gets the lead-in "Meldung ohne Übersetzung: " and stays quoted. An empty text stays empty.
//   "WAVSource: cannot open \"/a.wav\": No such file or directory"
//     -> "WAVSource: „/a.wav“ kann nicht geöffnet werden: Datei oder Ordner nicht gefunden"
//   "FFMS2Source: cannot read \"/b.ts\": Invalid data found"
//     -> "FFMS2Source: „/b.ts“ kann nicht gelesen werden: „Invalid data found“"
//   "Unforeseen" -> "Meldung ohne Übersetzung: „Unforeseen“"
std::string GermanEngineText(const std::string& english);

}  // namespace fw
