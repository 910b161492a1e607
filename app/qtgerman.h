// Qt's own texts in German. The windows' captions are German, but the toolkit's dialogs and
// standard buttons (file dialogs, "Yes"/"No" of a question) bring English texts of their
// own; Qt ships German catalogues for them (Debian: qt6-translations-l10n, installed in
// Qt's translations folder). The program is German whatever the user's locale says.
#pragma once

#include <QString>
#include <QTranslator>

// Installs the German catalogue of Qt's base texts (qtbase_de) into the running application
// while alive and removes it on destruction. Needs a QCoreApplication that outlives it.
// When the catalogue is missing or unreadable nothing is installed (Qt's texts stay
// English) and Installed() is false; this is never an error the user has to answer.
class QtGermanTranslation {
public:
    // Loads from `folder`, or from Qt's translations folder when it is empty.
    explicit QtGermanTranslation(const QString& folder = {});
    ~QtGermanTranslation();
    QtGermanTranslation(const QtGermanTranslation&) = delete;
    QtGermanTranslation& operator=(const QtGermanTranslation&) = delete;

    bool Installed() const { return installed_; }

private:
    QTranslator translator_;
    bool installed_ = false;
};
