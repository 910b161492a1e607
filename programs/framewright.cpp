// framewright: the desktop program.
#include "app/startup.h"

int main(int argc, char** argv) { return RunFramewright(argc, argv); }
