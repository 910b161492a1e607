// Pieces of framewright-cli shared by its main() and the subcommands of the cut list work.
#pragma once

#include <iosfwd>
#include <string>

// The command line's summary: every subcommand with its arguments.
void PrintUsage(std::ostream& out);

// A frame rate as the commands take it: "25", "23.976" or "24000/1001". False (and `out`
// unchanged) unless it is positive and finite.
bool ParseFps(const std::string& text, double& out);
