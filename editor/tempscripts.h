// The temporary scripts of preview and export ("vorschau.avs", "temp.avs"). They live in a
// private folder of the running process, not in the program folder: an installed program
// folder is read-only, and two processes (the desktop program and a batch run) must not
// share one file. Within the process one job at a time uses them.
#pragma once

#include <QString>

// The path of the temporary script `name` inside the process's private folder, which is
// made (mode 0700, under the system's temp folder) on the first call and removed with
// everything in it when the process ends normally. Empty when the folder cannot be made.
QString TempScriptPath(const QString& name);

// Marks the one preview or export that may run at a time (their runners process events
// while they wait, so a second command can start meanwhile). Acquired() is false when
// another job held the mark already; the mark is given back when the holder dies.
class ScriptJob {
public:
    ScriptJob();
    ~ScriptJob();
    ScriptJob(const ScriptJob&) = delete;
    ScriptJob& operator=(const ScriptJob&) = delete;
    bool Acquired() const { return acquired_; }
    static bool Running();

private:
    bool acquired_;
};

// The message for a job refused because another one runs.
QString ScriptJobBusyText();
