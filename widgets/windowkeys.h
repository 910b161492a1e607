// Keys that every window of the program handles alike.
#pragma once

class QWidget;

// Makes Enter and Return on a focused push button of `window` click it, as Space does: Qt's
// buttons ignore both unless they are auto-default, and the program's buttons are not (an
// auto-default button would also answer Enter pressed in a text box or a list). With
// `escapeCloses` false, Escape no longer closes the window (a dialog whose only way out
// is its close box). Covers the buttons that exist when called; the window owns what is
// installed. Call once, at the end of the window's constructor.
void InstallWindowKeys(QWidget* window, bool escapeCloses = true);
