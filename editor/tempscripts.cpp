/*
 * Keeps one temporary folder per process, created on first use, and ties each script file's life
 * to a TempScript object.
 */
#include "editor/tempscripts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

QTemporaryDir* Folder()
{
    // Destroyed (and the folder removed) when the process exits normally.
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/framewright-XXXXXX"));
        // A failure is remembered too: the static then holds null, so later calls return an empty
        // path without trying again.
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

TempScript::~TempScript()
{
    if (!path_.isEmpty()) QFile::remove(path_);
}

QString ScriptJobBusyText()
{
    return QStringLiteral("Es läuft bereits eine Vorschau oder ein WAV-Export. Eine weitere kann erst danach starten.");
}
