// Placeholder dispatch; replaced by the cut list work.
#include "programs/cli/commands.h"
int CmdProbe(const Args&) { return 1; }
int CmdCuts(const Args&) { return 1; }
int CmdScript(const Args&) { return 1; }
int main() { return 2; }
