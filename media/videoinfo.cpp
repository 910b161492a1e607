// Placeholder until video sources land.
#include "media/videoinfo.h"

bool ReadVideoInfo(const QString&, QStringList&, TVideo&) { return false; }
