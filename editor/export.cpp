// Placeholder until the renderer lands.
#include "editor/export.h"

bool ExportMergeWav(const TVideo&, const TVideo&, CutList&, const QString&, QString* error,
                    const std::function<void(int)>&)
{
    if (error) *error = QStringLiteral("Rendering is not available yet");
    return false;
}
