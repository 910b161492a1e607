// Helpers for the program's fixed-size windows, whose controls sit at designed positions.
#pragma once

class QWidget;

// Gives `window` a fixed client area of width x height pixels.
void SetFixedClientSize(QWidget* window, int width, int height);

// Moves `window` so that its frame is centred on the screen it is on (or the primary one).
void CentreOnScreen(QWidget* window);
