// Pieces of framewright-cli shared by its main() and the subcommands of the cut list work.
#pragma once

#include <iosfwd>

// The command line's summary: every subcommand with its arguments.
void PrintUsage(std::ostream& out);
