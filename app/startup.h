// The program's start: the single-instance guard, the application with its title, font,
// message box and error report, the five windows created hidden in their fixed order, the
// input window shown, and the event loop until it closes.
#pragma once

// Returns the process's exit status: 0 after the input window was closed and for a second
// instance (which shows nothing and leaves the first alone), 2 for unreadable arguments.
int RunFramewright(int argc, char** argv);
