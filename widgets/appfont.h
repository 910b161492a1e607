// The application's font. The windows are laid out for Tahoma; Debian's fonts-wine carries a
// metric-compatible clone, which the application loads from its installed path so captions
// fit their buttons as designed. Without it a plain sans font stands in.
#pragma once

#include <QFont>
#include <QString>

// Loads the Tahoma clone once (later calls do nothing) and makes Tahoma at pixel height 11
// the application's default font. Needs a QGuiApplication. Returns the family in use.
QString LoadApplicationFont();

// The windows' font at a pixel height (a VCL height of -11 is pixelHeight 11).
QFont WindowFont(int pixelHeight = 11, bool bold = false);
