#include "app/qtgerman.h"

#include <QCoreApplication>
#include <QLibraryInfo>

QtGermanTranslation::QtGermanTranslation(const QString& folder)
{
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // qtbase_de carries the dialogs' and the standard buttons' texts; qt_de is only a
    // catalogue that names the per-module ones, so loading qtbase_de directly needs no
    // lookup of the others.
    if (translator_.load(QStringLiteral("qtbase_de"), dir) && QCoreApplication::instance())
        installed_ = QCoreApplication::installTranslator(&translator_);
}

QtGermanTranslation::~QtGermanTranslation()
{
    if (installed_ && QCoreApplication::instance()) QCoreApplication::removeTranslator(&translator_);
}
