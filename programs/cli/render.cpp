// Placeholder until the renderer lands.
#include "programs/cli/commands.h"

#include <iostream>

int CmdRender(const Args&)
{
    std::cerr << "render: not available yet\n";
    return 1;
}
