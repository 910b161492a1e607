// The fixed messages of the two audio tools, shown in plain message boxes.
#pragma once

inline const char* const kChooseOtherName = "Bitte anderen Dateinamen wählen.";
inline const char* const kFillAllFields = "Bitte alle Felder ausfüllen.";
inline const char* const kSaveWavFailed = "Fehler beim speichern der WAV datei";
// A path holding " or ^ cannot stand in the renderer's expression.
inline const char* const kUnsafePath = "Dateinamen mit \" oder ^ werden nicht unterstützt.";
