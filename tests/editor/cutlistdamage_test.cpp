// The strict reading of a cut list file's bytes: every way a header and the file's length
// can disagree is named, and a whole list, whatever its header word, is not.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include <QByteArray>

#include "editor/cutlistfile.h"

namespace {

QByteArray Words(std::initializer_list<uint32_t> words)
{
    QByteArray s;
    for (uint32_t w : words)
        for (int shift = 0; shift < 32; shift += 8) s.append(char((w >> shift) & 0xff));
    return s;
}

TEST(CutListDamage, NamesEveryDisagreementOfHeaderAndLength)
{
    const QByteArray record = Words({1, 50, 80});
    struct Case {
        const char* what;
        QByteArray bytes;
        QString damage;  // empty: sound
    } cases[] = {
        {"one entry", Words({1, 1}) + record, {}},
        {"two entries", Words({1, 2}) + record + record, {}},
        {"any header word", Words({7, 1}) + record, {}},
        {"an empty file", {}, "it ends inside its 8-byte header (0 bytes)"},
        {"half a header", Words({1}).left(3), "it ends inside its 8-byte header (3 bytes)"},
        {"a count of -1", Words({1, 0xffffffffu}) + record, "its header counts -1 entries"},
        {"a count of -1 alone", Words({1, 0xffffffffu}), "its header counts -1 entries"},
        {"the lowest count", Words({1, 0x80000000u}), "its header counts -2147483648 entries"},
        {"no entries", Words({1, 0}), "it holds no entries"},
        {"zeros", QByteArray(100, '\0'), "its header counts 0 entries, but 92 bytes follow it"},
        {"fewer records than counted", Words({1, 5}) + record + record + record,
         "its header counts 5 entries, but 36 bytes follow it (room for 3)"},
        {"a record cut short", Words({1, 1}) + record.left(7), "its header counts 1 entry, but 7 bytes follow it (room for 0)"},
        {"the highest count", Words({1, 0x7fffffffu}) + record,
         "its header counts 2147483647 entries, but 12 bytes follow it (room for 1)"},
        {"bytes after the records", Words({1, 2}) + record + record + "xyz",
         "its header counts 2 entries, but 3 bytes follow them"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutListDamage(c.bytes, c.bytes.size()), c.damage) << c.what;
        // Only the first 8 bytes are read; the length says the rest.
        EXPECT_EQ(CutListDamage(c.bytes.left(8), c.bytes.size()), c.damage) << c.what;
    }
}

}  // namespace
