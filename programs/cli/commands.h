// framewright-cli's subcommands. Each takes the arguments after its own name and returns
// the process's exit status: 0 success, 1 failure, 2 bad arguments.
#pragma once

#include <string>
#include <vector>

using Args = std::vector<std::string>;

int CmdProbe(const Args& args);   // probe FILE
int CmdCuts(const Args& args);    // cuts ...
int CmdScript(const Args& args);  // script ...
int CmdRender(const Args& args);  // render --script EXPR -o OUT.wav
int CmdExtract(const Args& args); // extract VIDEO -o OUT.wav: what "Video -> WAV" writes
int CmdConvert(const Args& args); // convert IN.wav [--channels ...] ... -o OUT.wav: what Convert WAV writes
int CmdFrame(const Args& args);   // frame VIDEO N -o OUT.png
int CmdPropose(const Args& args); // propose --cut-video C --uncut-video U [--cut-fps FPS] [-o LIST.fwc]
int CmdMux(const Args& args);     // mux --video V --audio A [--language L] [--title T] [--keep-tracks] -o OUT.mkv
// verify --cut-audio C --uncut-audio U --cuts LIST.fwc (rates or videos); 0 none disagrees,
// 1 one disagrees, 2 bad arguments or unreadable files
int CmdVerify(const Args& args);

// Probes a video and prints the four lines of the video inspection; on failure prints
// "VideoFormat (Codec) wird nicht unterstützt!" on standard error. Exit status.
int ProbeVideoCommand(const std::string& path);
