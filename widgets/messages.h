// The plain message box, behind a seam: the desktop program installs a box, tests install
// a recorder, and everything else prints to standard error.
#pragma once

#include <QString>
#include <functional>

// Shows `text` through the current sink and returns when it has been shown (for a box:
// closed).
void ShowPlainMessage(const QString& text);

// Replaces the sink; an empty function restores the default (standard error).
void SetPlainMessageSink(std::function<void(const QString&)> sink);
