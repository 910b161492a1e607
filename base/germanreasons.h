// Failures in German, for what a window shows: the system's reasons, our own errors by their
// kind (base/error.h), and the English texts of the script engine and the libraries. Plain
// C++: the desktop program's windows use it through base/reasons.h, the preview player
// (which has no Qt) directly. The engine, the command-line program and the renderer's
// standard error keep their English; only what a user sees in a window passes through here.
// UTF-8 throughout.
//
// Our own errors get their German from one table, kind -> German template (germanreasons.cpp;
// a kind without an entry fails the tests). English is matched by regular expressions only
// where it comes from outside our code:
//   - the engine's script errors, whose English is fixed: the script's language ("Script
//     error: ..."), Import's script files, the filters' argument and clip checks, the C
//     interface's refusals ("Invalid argument: ...", "Unknown error", "No frame", "Out of
//     memory"), a script's place " (x.avs, line 2, column 5)";
//   - the libraries' own reasons: the system's (strerror) and FFMS2's most common ones.
// mpv's reasons (mpv_error_string) and libav's own (those that are not the system's) have no
// German form: they stay quoted after the German sentence of the kind they are the reason of.
// A text that arrives as text although it is one of our kinds (a line of another build's
// renderer, a test's text) is recognised by the kind's own English template, so it needs no
// pattern of its own either.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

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

// The German form of `error`: its kind's German template filled with its values (a reason in
// German where it has one, else quoted, as GermanEngineText does), the speaker before it, its
// places after it. A text kind (ErrorKind::Text) is GermanEngineText's of its text. A kind
// without German gets the lead-in "Meldung ohne Übersetzung: " and its English, quoted.
//   Error(ErrorKind::CannotOpen, {"/a.wav", "No such file or directory"}).Spoken("WAVSource")
//     -> "WAVSource: „/a.wav“ kann nicht geöffnet werden: Datei oder Ordner nicht gefunden"
std::string GermanText(const Error& error);

// The German template of `kind` (%1 to %9 its values as they are, %r1 to %r9 a value that is
// a reason); empty for a kind that has none, which the tests refuse.
std::string_view GermanTemplate(ErrorKind kind);

}  // namespace fw
