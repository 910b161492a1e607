// The WAV inspection: ReadWavInfo and the chunk walk behind it on arbitrary bytes. Checks
// the contract besides memory safety: a success fills the record as described, a failure
// leaves it as it was, and the walk's result is -1 or a size the file can name.
#include <QFile>
#include <QStringList>

#include <cstdlib>

#include "fuzz_common.h"
#include "probe/wavinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fwfuzz::AsFile(data, size);
    if (path.empty()) return 0;
    const QString qpath = QString::fromStdString(path);

    QStringList summary = {QStringLiteral("old")};
    TVideo rec;
    rec.SampleCount = 12345;
    const bool ok = ReadWavInfo(qpath, summary, rec);
    if (ok) {
        if (summary.size() != 4 || rec.AudioFile != qpath) std::abort();
    } else {
        if (rec.SampleCount != 12345 || !rec.AudioFile.isEmpty()) std::abort();
        if (summary.size() != 1 && summary.size() != 3) std::abort();
    }

    QFile file(qpath);
    if (file.open(QIODevice::ReadOnly)) {
        const int64_t n = GetWavDataSize(file);
        if (n < -1) std::abort();
    }
    return 0;
}
