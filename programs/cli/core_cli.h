// Pieces of framewright-cli shared by its main() and the subcommands of the cut list work.
#pragma once

#include <iosfwd>
#include <string>

// The command line's summary: every subcommand with its arguments.
void PrintUsage(std::ostream& out);

// A frame rate as the commands take it: "25", "23.976" or "24000/1001". False (and `out`
// unchanged) unless it is positive and finite.
bool ParseFps(const std::string& text, double& out);

// The frame rates a film can run at, in frames per second. Far outside them a rate is a typing
// error (1e9, or 0.0001), and would only give lengths and ticks that fit nothing.
constexpr double kMinFps = 1.0;
constexpr double kMaxFps = 1000.0;

// ParseFps, and false (`out` unchanged) too for a rate below kMinFps or above kMaxFps. What
// propose and verify take; script keeps ParseFps, so that a rate without a time base still
// reaches the merge script's own refusal.
bool ParseFilmFps(const std::string& text, double& out);

// "a frame rate from 1 to 1000 fps", for the commands' messages.
std::string FpsRangeText();
