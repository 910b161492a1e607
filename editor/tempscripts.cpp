#include "editor/tempscripts.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace {

bool g_jobRunning = false;  // UI thread only

QTemporaryDir* Folder()
{
    // Destroyed (and the folder removed) when the process exits normally.
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/framewright-XXXXXX"));
        return dir->isValid() ? std::move(dir) : nullptr;
    }();
    return folder.get();
}

}  // namespace

QString TempScriptPath(const QString& name)
{
    QTemporaryDir* folder = Folder();
    return folder ? folder->filePath(name) : QString();
}

ScriptJob::ScriptJob() : acquired_(!g_jobRunning) { g_jobRunning = true; }

ScriptJob::~ScriptJob()
{
    if (acquired_) g_jobRunning = false;
}

bool ScriptJob::Running() { return g_jobRunning; }

QString ScriptJobBusyText()
{
    return QStringLiteral("Es läuft bereits eine Vorschau oder ein WAV-Export. Eine weitere kann erst danach starten.");
}
