// What a job needs before the editor opens on it (the input window's "Weiter") or a batch
// run renders it (framewright-cli script): the four input files and matching audio formats.
// The texts are the ones the user sees, in the program's own language.
#pragma once

#include <QString>

#include "probe/tvideo.h"

inline const char* const kVideoTwice = "Video kann nicht doppelt verwendet werden.";
inline const char* const kAudioTwice = "Audio kann nicht doppelt verwendet werden.";
inline const char* const kFormatMismatch = "Cut und Uncut Audioformat stimmen nicht überein!";

// kFormatMismatch when the two records' channel counts, sample rates or sample widths
// differ, else an empty text. Lengths are not compared. Never throws.
QString AudioFormatProblem(const TVideo& cut, const TVideo& uncut);

// The same check for the command line, in English, naming what differs and the convert
// command that brings the uncut track to the cut one's format, e.g.
//   the cut and uncut WAVs differ in sample rate (48000 against 44100 Hz) and bits (16 against
//   32); convert the uncut one: framewright-cli convert /d/u.wav --rate 48000 --bits 16 -o
//   /d/u.converted.wav
// (a path with other characters than letters, digits and "/._-" in single quotes). Where
// convert cannot reach the cut format (to float or 32 bits; from 5.1 to mono), it says to
// convert one track to the other's format first. Empty when the formats agree.
QString AudioFormatProblemText(const TVideo& cut, const TVideo& uncut);

// The message for the first of the four stored paths that names no existing file (cut
// video, uncut video, cut audio, uncut audio: "CutVideo fehlt!", "UncutVideo fehlt!",
// "CutAudio fehlt!", "UncutAudio fehlt!"; a folder is no file), else AudioFormatProblem.
// An empty text: the job may go ahead. Never throws.
QString CheckJob(const TVideo& cut, const TVideo& uncut);
