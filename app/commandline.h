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

// The usage text, for --help and after an error.
QString CommandLineUsage();
