/*
 * Converts a cut list to the bytes of its file and back, and judges from a file's first bytes and
 * its length whether it is whole. SaveCutList has EncodeCutList build the whole file in memory
 * before anything is written, while LoadCutList collects the records apart from the caller's list
 * and swaps them in at the end. Put32 and Get32 fix the byte order by shifting, so the format does
 * not depend on the machine's own.
 */
#include "editor/cutlistfile.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <vector>

#include "base/reasons.h"
#include "editor/filelayer.h"

namespace {

// Lowest byte first: 300 becomes 2C 01 00 00. The shifts run on the unsigned value, so -1 gives
// four FF bytes.
void Put32(QByteArray& out, int32_t v)
{
    const auto u = uint32_t(v);
    for (int shift = 0; shift < 32; shift += 8) out.append(char((u >> shift) & 0xffu));
}

int32_t Get32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 80 or more
    // would be shifted into the sign bit.
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

// Reads exactly `size` bytes or raises the short-read error.
void ReadExactly(QFile& file, char* buffer, qint64 size)
{
    // read() gives -1 on an error and a smaller count at the end of the file; both differ from
    // `size` and raise the same error.
    if (file.read(buffer, size) != size) throw EFwError(StreamReadErrorText());
}

}  // namespace

QByteArray EncodeCutList(const CutList& list)
{
    QByteArray out;
    out.reserve(8 + 12 * qsizetype(list.count()));
    Put32(out, 1);
    Put32(out, list.count());
    for (int i = 0; i < list.count(); ++i) {
        const TSchnitt& e = list.at(i);
        Put32(out, e.Cut);
        Put32(out, e.CutSync);
        Put32(out, e.UncutSync);
    }
    return out;
}

QString CutListSaveRefusal(const CutList& list)
{
    return list.empty() ? QStringLiteral("Keine Cuts vorhanden!") : QString();
}

void SaveCutList(const QString& path, const CutList& list)
{
    const QByteArray bytes = EncodeCutList(list);
    ThrowIfNotWritten(path, fw::WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes.constData(),
                                                    size_t(bytes.size())));
}

void LoadCutList(const QString& path, CutList& list)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw EFwError(FileOpenErrorText(path, FileReasonText(file)));

    char header[8];
    ReadExactly(file, header, 8);
    const int32_t count = Get32(header + 4);

    // Read everything first: the list is replaced only by a complete file. The records are
    // collected as they come, so a count far beyond the file's length costs nothing.
    std::vector<std::array<int32_t, 3>> records;
    for (int32_t k = 0; k < count; ++k) {
        char record[12];
        ReadExactly(file, record, 12);
        records.push_back({Get32(record), Get32(record + 4), Get32(record + 8)});
    }

    list.clear();
    for (const auto& r : records) list.append(r[0], r[1], r[2]);
}

QString CutListDamage(const QByteArray& start, qint64 fileSize)
{
    // The test of `start` keeps Get32 inside the bytes handed over. The smaller of the two lengths
    // is the one reported.
    if (fileSize < 8 || start.size() < 8)
        return QStringLiteral("it ends inside its 8-byte header (%1 bytes)").arg(std::min<qint64>(fileSize, start.size()));
    const int32_t count = Get32(start.constData() + 4);
    const qint64 body = fileSize - 8;
    const QString counts = QStringLiteral("its header counts %1 %2")
                               .arg(count)
                               .arg(count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
    if (count < 0) return counts;
    if (count == 0 && body == 0) return QStringLiteral("it holds no entries");
    // Multiplied in 64 bits, because a damaged count can be near 2^31 and 12 times that does not
    // fit in 32. For 5 entries this is 60, so a body of 44 bytes is too short and has room for 44
    // / 12 = 3 records.
    const qint64 counted = 12 * qint64(count);
    if (body < counted) return counts + QStringLiteral(", but %1 bytes follow it (room for %2)").arg(body).arg(body / 12);
    if (body > counted)
        return counts + QStringLiteral(", but %1 bytes follow %2")
                            .arg(body - counted)
                            .arg(count == 0 ? QStringLiteral("it") : QStringLiteral("them"));
    return {};
}
