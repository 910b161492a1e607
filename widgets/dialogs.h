// File dialogs and questions behind one seam. A window owns its dialogs as TFileDialog
// members (they keep the last chosen name while the program runs, as the windows expect);
// Execute() goes through the current handler: the desktop program shows a QFileDialog,
// tests install a handler that answers by the dialog's name, so no test blocks on a box.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

class TFileDialog {
public:
    enum class Kind { Open, Save };

    TFileDialog(QString name, Kind kind) : Name(std::move(name)), DialogKind(kind) {}

    QString Name;               // designer name, e.g. "OpenDialog1"; what tests answer by
    Kind DialogKind;
    QString Filter;             // VCL form: "wav|*.wav" or "avi, mkv|*.avi;*.mkv"
    QString DefaultExt;         // as written ("*.fwc", "fwc", or empty); see DefaultSuffix()
    bool FileMustExist = false;
    bool PathMustExist = false;
    QString FileName;           // the last chosen name; the dialog opens on it
    QWidget* Parent = nullptr;

    // Shows the dialog. True when the user chose a file: FileName then holds its full path
    // (with the default extension added to a name that has none). False when cancelled;
    // FileName is unchanged then.
    bool Execute();

    // The extension added to a chosen name without one: DefaultExt without "*." or ".".
    QString DefaultSuffix() const;
    // Filter in Qt's form: "wav|*.wav" -> "wav (*.wav)"; pairs separated by "|".
    QString QtFilter() const;
};

// The handler answers a dialog: the chosen path, or nullopt for Cancel. An empty function
// restores the real dialog.
using FileDialogHandler = std::function<std::optional<QString>(const TFileDialog&)>;
void SetFileDialogHandler(FileDialogHandler handler);

// A yes/no question in a box with the application title; true for yes. Tests answer it
// through SetQuestionHandler (an empty function restores the real box).
bool AskQuestion(const QString& text, QWidget* parent = nullptr);
void SetQuestionHandler(std::function<bool(const QString&)> handler);

// The application title, caption of every window and plain message box.
inline const char* const kApplicationTitle = "Framewright 1.6";
