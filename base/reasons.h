// Reasons in German, for the windows: what the system or a file operation reported, worded
// for a message box of a German program. The command-line program keeps the system's own
// English texts; these functions are for what a window shows.
#pragma once

#include <QString>

class QFileDevice;

namespace fw {
class Error;
}

// The reason behind a failed system call with error number `err`: "Zugriff verweigert"
// for EACCES, "Kein Speicherplatz mehr auf dem Gerät" for ENOSPC, and so on for the
// failures a file or a started program meets; "Systemfehler <err>" for any other number.
// No trailing full stop.
QString SystemReasonText(int err);

// The reason a file operation on `file` failed, from its error() and errorString(): the
// system's reason where the error text is the system's text for a known error number, else
// the kind of failure ("Die Datei kann nicht geöffnet werden", "Schreibfehler", ...). Empty
// when `file` reports no error. No trailing full stop.
QString FileReasonText(const QFileDevice& file);

// The German form of an English text of the script engine, a video source, the renderer,
// the FLAC encoder or the muxer: fw::GermanEngineText (base/germanreasons.h), which has the
// rules and examples.
QString GermanEngineText(const QString& english);

// The German form of one of our errors from its kind and values: fw::GermanText
// (base/germanreasons.h).
QString GermanText(const fw::Error& error);

