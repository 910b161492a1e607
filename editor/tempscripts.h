// The temporary scripts of preview and export ("vorschau.avs", "temp.avs"). They live in a
// private folder of the running process, not in the program folder: an installed program
// folder is read-only, and two processes (the desktop program and a batch run) must not
// share one file. Within the process one job at a time uses them: the editor runs its
// preview and its export as its one job (widgets/job.h), a batch run one after the other.
#pragma once

#include <QString>

// The path of the temporary script `name` inside the process's private folder, which is
// made (mode 0700, under the system's temp folder) on the first call and removed with
// everything in it when the process ends normally. Empty when the folder cannot be made.
QString TempScriptPath(const QString& name);

// A written temporary script, removed when its owner goes (on whichever thread).
class TempScript {
public:
    explicit TempScript(QString path) : path_(std::move(path)) {}
    ~TempScript();
    TempScript(const TempScript&) = delete;
    TempScript& operator=(const TempScript&) = delete;
    const QString& Path() const { return path_; }

private:
    QString path_;
};

// The message for a preview or export refused because another one runs.
QString ScriptJobBusyText();
