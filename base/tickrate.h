// The merge script's time base: its blank clips run at TickRate frames per second, one frame
// a tick. The script writer (editor/mergescript.h) and the player that reads a script's joins
// back (programs/mpc/splices.h) share it; the player links no Qt, so it lives here on its own.
#pragma once

#include <cstdint>

constexpr int32_t TickRate = 74925;
