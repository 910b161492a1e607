// framewright: the desktop program.
#include "app/startup.h"
#include "base/atomicfile.h"

int main(int argc, char** argv)
{
    // An export ended by the session's end, a kill or Ctrl+C leaves no temporary file.
    fw::RemovePendingFilesOnSignals();
    return RunFramewright(argc, argv);
}
