#include "widgets/appfont.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

namespace {
QString g_family;  // UI thread only; set by the first LoadApplicationFont
}

QString LoadApplicationFont()
{
    if (!g_family.isEmpty()) return g_family;
    g_family = "Sans Serif";
    for (const char* path : {"/usr/share/fonts/truetype/wine/tahoma.ttf", "/usr/share/wine/fonts/tahoma.ttf"}) {
        if (!QFile::exists(path)) continue;
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            // Only the regular face: the clone's bold file draws strokes hardly heavier than
            // the regular ones (bold captions looked plain), while the toolkit's emboldened
            // regular face reads as bold at every size.
            g_family = families.first();
            break;
        }
    }
    QApplication::setFont(WindowFont());
    return g_family;
}

QFont WindowFont(int pixelHeight, bool bold)
{
    QFont font(g_family.isEmpty() ? QString("Sans Serif") : g_family);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}
