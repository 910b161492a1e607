/*
 * Keeps single integers in the user's settings and checks them on reading, so callers get a value
 * in range or their own fallback.
 */
#include "widgets/remembered.h"

#include <QSettings>

namespace {

QSettings Store() { return QSettings(QStringLiteral("Framewright"), QStringLiteral("framewright")); }

}  // namespace

int RememberedInt(const QString& key, int fallback, int lo, int hi)
{
    bool ok = false;
    // A missing key gives an empty string, which toInt rejects through `ok`.
    const int v = Store().value(key).toString().toInt(&ok);
    return ok && v >= lo && v <= hi ? v : fallback;
}

void RememberInt(const QString& key, int value) { Store().setValue(key, value); }
