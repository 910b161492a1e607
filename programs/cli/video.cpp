// Placeholder until video sources land.
#include "programs/cli/commands.h"

#include <iostream>

int ProbeVideoCommand(const std::string&)
{
    std::cerr << "VideoFormat (Codec) wird nicht unterstützt!\n";
    return 1;
}

int CmdFrame(const Args&)
{
    std::cerr << "frame: not available yet\n";
    return 1;
}
