// framewright-cli: headless companion of the desktop program for batch work.
#include <cstring>
#include <iostream>
#include <string>

#include "base/atomicfile.h"
#include "programs/cli/commands.h"
#include "programs/cli/core_cli.h"

// Takes the first argument as the name of a command, hands the rest to that command's function and
// returns its result as the exit status. Asking for help prints the usage to standard output and
// gives 0; a missing or unknown command prints it to standard error and gives 2.
int main(int argc, char** argv)
{
    // A command ended by a signal leaves no temporary file beside its output.
    fw::RemovePendingFilesOnSignals();
    if (argc < 2) {
        PrintUsage(std::cerr);
        return 2;
    }
    const std::string command = argv[1];
    // Starts after the program name and the command, so argc must be at least 2 here; with exactly
    // 2 the list is empty.
    const Args args(argv + 2, argv + argc);

    if (command == "probe") return CmdProbe(args);
    if (command == "cuts") return CmdCuts(args);
    if (command == "script") return CmdScript(args);
    if (command == "render") return CmdRender(args);
    if (command == "extract") return CmdExtract(args);
    if (command == "convert") return CmdConvert(args);
    if (command == "frame") return CmdFrame(args);
    if (command == "propose") return CmdPropose(args);
    if (command == "mux") return CmdMux(args);
    if (command == "verify") return CmdVerify(args);
    if (command == "help" || command == "-h" || command == "--help") {
        PrintUsage(std::cout);
        return 0;
    }
    std::cerr << "framewright-cli: unknown command \"" << command << "\"\n";
    PrintUsage(std::cerr);
    return 2;
}
