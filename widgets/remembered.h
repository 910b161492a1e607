// Choices the windows remember between runs, kept in the user's configuration folder
// ($XDG_CONFIG_HOME/Framewright/framewright.conf, through QSettings). Nothing below the
// windows reads them: the windows pass what they remember on as plain arguments.
#pragma once

#include <QString>

// The number stored under `key` when it is one within [lo, hi]; else `fallback` (nothing
// stored yet, a damaged or hand-edited value).
int RememberedInt(const QString& key, int fallback, int lo, int hi);

// Stores `value` under `key`; best effort (a configuration that cannot be written costs only
// the choice next time).
void RememberInt(const QString& key, int value);
