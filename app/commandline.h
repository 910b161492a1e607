// The desktop program's command line: files to load into the input window's four slots at
// start, through the same load path as the window's buttons.
//
//   framewright [--cut-video FILE] [--cut-audio FILE] [--uncut-video FILE] [--uncut-audio FILE]
//   framewright --help
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    QString cutVideo;
    QString cutAudio;
    QString uncutVideo;
    QString uncutAudio;
    bool help = false;
    QString error;  // not empty when the arguments could not be read; nothing else is set then
};

// Reads the arguments after the program name (the toolkit's own options already taken
// out). Each option takes the next argument as its file, or "--opt=FILE". A repeated
// option, an unknown argument or a missing file name is an error.
CommandLine ParseCommandLine(const QStringList& args);

// `cl` with each file made absolute against `startDir` (an absolute folder, the process's
// working folder at start): the files are handed on to renderers and scripts that run in
// other folders, where a relative name would mean another file. An absolute file stays as
// given; "." segments and doubled slashes of a relative one are dropped, ".." segments are
// kept for the file system to resolve (lexically they would be wrong behind a symbolic link).
//   "a.wav", "/home/u"         -> "/home/u/a.wav"
//   "./x//b.mkv", "/home/u"    -> "/home/u/x/b.mkv"
//   "../b.mkv", "/home/u"      -> "/home/u/../b.mkv"
//   "/m/c.mkv", "/home/u"      -> "/m/c.mkv"
// An empty file stays empty; the error and help fields are copied.
CommandLine WithAbsoluteFiles(CommandLine cl, const QString& startDir);

// The usage text, for --help and after an error.
QString CommandLineUsage();
