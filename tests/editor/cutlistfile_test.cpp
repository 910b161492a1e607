// The cut list file: layout, tolerant loading, and that a failure never loses data.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QDir>

#include "editor/cutlistfile.h"
#include "editor/filelayer.h"
#include "support/testutil.h"

namespace {

using Triple = std::array<int32_t, 3>;

// Turns the list into plain triples, so that a comparison after a load or a failed load covers
// every frame number and the order of the entries.
std::vector<Triple> Entries(const CutList& list)
{
    std::vector<Triple> out;
    for (int i = 0; i < list.count(); ++i) out.push_back({list.at(i).Cut, list.at(i).CutSync, list.at(i).UncutSync});
    return out;
}

// Builds file content word by word, lowest byte first, by shifting, so the result does not depend
// on the machine's byte order. 501 is 0x1F5 and becomes F5 01 00 00. Negative values are passed as
// their bit pattern: 0xfffffffb reads back as -5.
std::string Words(std::initializer_list<uint32_t> words)
{
    std::string s;
    for (uint32_t w : words)
        for (int shift = 0; shift < 32; shift += 8) s.push_back(char((w >> shift) & 0xff));
    return s;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The message of the EFwError that `f` throws, or "(no error)".
template <class F>
QString ErrorOf(F&& f)
{
    // Other exception types pass through and fail the test. A call that throws nothing yields a
    // text that matches none of the expected messages, so a missing error is noticed as well.
    try {
        f();
    } catch (const EFwError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// The length has to be given: the data contains zero bytes, and a string built from the bare
// literal would end at the first of them.
const std::string kExampleBytes(
    "\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x0A\x00\x00\x00"
    "\x3C\x00\x00\x00\xF5\x01\x00\x00\x08\x02\x00\x00\x8A\x02\x00\x00",
    32);

TEST(CutListFile, ExampleBytes)
{
    // Checks the length typed by hand above: an 8-byte header and two records of 12 bytes make 32.
    ASSERT_EQ(kExampleBytes.size(), 32u);
    CutList list;
    list.append(1, 10, 60);
    list.append(501, 520, 650);
    EXPECT_EQ(EncodeCutList(list).toStdString(), kExampleBytes);

    fwtest::TempDir dir;
    const std::string path = dir.file("list.fwc");
    SaveCutList(Q(path), list);
    EXPECT_EQ(fwtest::ReadFile(path), kExampleBytes);
}

struct LoadCase {
    const char* name;
    std::string bytes;
    std::vector<Triple> entries;
};

class CutListLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(CutListLoadTest, Loads)
{
    const LoadCase& c = GetParam();
    fwtest::TempDir dir;
    const std::string path = dir.file("in.fwc");
    fwtest::WriteFile(path, c.bytes);
    CutList list;
    // Leaves an entry and a selection behind, so the test can see that a load replaces the first
    // and drops the second.
    list.insert(7, 8, 9);  // replaced by the load
    LoadCutList(Q(path), list);
    EXPECT_EQ(Entries(list), c.entries);
    EXPECT_EQ(list.selected(), -1);
    for (int i = 0; i < list.count(); ++i) {
        // The file has no place for frame rates, so loaded entries start at 0.
        EXPECT_EQ(list.at(i).CutFps, 0.0);
        EXPECT_EQ(list.at(i).UncutFps, 0.0);
    }
}

// Loading is more lenient than CutListDamage: a count of -1 followed by a record, which the strict
// reading reports, loads here as an empty list. Bytes after the counted records are ignored, and
// entries that insert would refuse, such as {10, 5, -5}, are kept in file order.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutListLoadTest,
    ::testing::Values(
        LoadCase{"example", kExampleBytes, {{1, 10, 60}, {501, 520, 650}}},
        LoadCase{"count zero", Words({1, 0}), {}},
        LoadCase{"negative count", Words({1, 0xffffffffu}) + Words({1, 2, 3}), {}},
        LoadCase{"most negative count", Words({1, 0x80000000u}), {}},
        LoadCase{"header word not looked at", Words({0xdeadbeefu, 1, 5, 6, 7}), {{5, 6, 7}}},
        LoadCase{"trailing bytes ignored", Words({1, 1, 5, 6, 7, 8}) + "xyz", {{5, 6, 7}}},
        LoadCase{"values not tested, order kept",
                 Words({1, 3, 40, 50, 70, 10, 20, 30, 10, 5, 0xfffffffbu}),
                 {{40, 50, 70}, {10, 20, 30}, {10, 5, -5}}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
        // Test names take letters, digits and underscores, so "count zero" becomes "count_zero".
        std::string n;
        for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST(CutListFile, RoundTripKeepsOrderAndCaptions)
{
    CutList list;
    list.append(40, 50, 70);
    list.append(10, 20, 30);
    list.append(10, 20, 30);  // duplicate
    // A rate set before saving shows whether it travels with the file; the loaded entry is
    // expected to have 0 again.
    list.at(0).CutFps = 25.0;
    fwtest::TempDir dir;
    const QString path = Q(dir.file("round.fwc"));
    SaveCutList(path, list);
    CutList loaded;
    LoadCutList(path, loaded);
    EXPECT_EQ(loaded.captions(), list.captions());
    EXPECT_EQ(loaded.at(0).CutFps, 0.0);
}

// A failed load keeps the list exactly as it was and reports the file layer's text.
TEST(CutListFile, FailedLoadKeepsList)
{
    fwtest::TempDir dir;
    // The files break off at different depths. "short header" has 5 of 8 bytes. "count beyond the
    // records" promises three entries and holds two, so a loader that filled the caller's list
    // while reading would already have replaced it when the third one fails.
    const struct {
        const char* name;
        std::string bytes;  // "" with `missing` set: no file at all
        bool missing;
        QString message;
    } cases[] = {
        {"missing", "", true, {}},
        {"empty file", "", false, QStringLiteral("Stream-Lesefehler")},
        {"short header", Words({1}) + "\x02", false, QStringLiteral("Stream-Lesefehler")},
        {"count beyond the records", Words({1, 3, 1, 2, 3, 4, 5, 6}), false, QStringLiteral("Stream-Lesefehler")},
        {"short record", Words({1, 1, 1, 2}), false, QStringLiteral("Stream-Lesefehler")},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".fwc");
        if (!c.missing) fwtest::WriteFile(path, c.bytes);
        CutList list;
        list.insert(10, 20, 30);
        list.insert(40, 50, 70);
        const QString message = ErrorOf([&] { LoadCutList(Q(path), list); });
        // The text for a missing file contains its full path, which is known only once the
        // temporary folder exists, so it is put together here and not in the table.
        const QString expected = c.missing ? QStringLiteral("Datei ") + Q(path) +
                                                 QStringLiteral(" kann nicht geöffnet werden. Datei oder Ordner nicht gefunden")
                                           : c.message;
        EXPECT_EQ(message, expected) << c.name;
        EXPECT_EQ(Entries(list), (std::vector<Triple>{{10, 20, 30}, {40, 50, 70}})) << c.name;
        // The second insert selected index 1, and a failed load must leave even that alone.
        EXPECT_EQ(list.selected(), 1) << c.name;
    }
}

TEST(CutListFile, SaveRefusesEmptyList)
{
    CutList list;
    // The refusal is a text for the caller to show; an empty one means that the list may be saved.
    EXPECT_EQ(CutListSaveRefusal(list), QStringLiteral("Keine Cuts vorhanden!"));
    list.append(1, 2, 3);
    EXPECT_EQ(CutListSaveRefusal(list), QString());
}

TEST(CutListFile, SaveReplacesExistingFile)
{
    fwtest::TempDir dir;
    const std::string path = dir.file("list.fwc");
    // The old content is longer than the new: 100 bytes against 8 + 12 = 20. A save that wrote
    // over it without shortening the file would leave 80 old bytes at the end.
    fwtest::WriteFile(path, std::string(100, 'x'));
    CutList list;
    list.append(1, 2, 3);
    SaveCutList(Q(path), list);
    EXPECT_EQ(fwtest::ReadFile(path), Words({1, 1, 1, 2, 3}));
}

TEST(CutListFile, SaveIntoMissingFolderReportsCreate)
{
    fwtest::TempDir dir;
    const QString path = Q(dir.file("no/such/list.fwc"));
    CutList list;
    list.append(1, 2, 3);
    // The message for creating a file puts the path in quotes; the one for opening a missing file
    // does not.
    EXPECT_EQ(ErrorOf([&] { SaveCutList(path, list); }),
              QStringLiteral("Datei \"") + path + QStringLiteral("\" kann nicht erstellt werden. Datei oder Ordner nicht gefunden"));
}

// A save that cannot complete leaves the previous file as it was and no stray file beside it.
TEST(CutListFile, FailedSaveKeepsPreviousFile)
{
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fwtest::TempDir dir;
    const std::string sub = dir.file("locked");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    const std::string path = sub + "/list.fwc";
    fwtest::WriteFile(path, kExampleBytes);
    // Mode 0500 takes away the right to add or rename entries in the folder, while the file itself
    // stays writable. A save that wrote straight into the old file would succeed here and fail the
    // test.
    ASSERT_EQ(chmod(sub.c_str(), 0500), 0);  // no new file can be made beside it

    CutList list;
    list.append(9, 10, 11);
    const QString message = ErrorOf([&] { SaveCutList(Q(path), list); });
    // Access is restored before the checks, so the folder can be emptied again whatever they find.
    chmod(sub.c_str(), 0700);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Datei \"") + Q(path) + QStringLiteral("\" kann nicht erstellt werden. ")))
        << message.toStdString();
    EXPECT_EQ(fwtest::ReadFile(path), kExampleBytes);
}

// Writing fails midway (the file size limit stands in for a full disk): the error is the
// write error and the previous file is intact.
TEST(CutListFile, FailedWriteKeepsPreviousFile)
{
    fwtest::TempDir dir;
    const std::string path = dir.file("list.fwc");
    fwtest::WriteFile(path, kExampleBytes);
    CutList list;
    // 100 entries need 8 + 100 * 12 = 1208 bytes, far above the 64-byte limit set below, while the
    // 32 bytes of the earlier file fit under it.
    for (int i = 0; i < 100; ++i) list.append(i, i + 1, i + 2);

    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Lowering the soft limit alone lets the process raise it again without special rights.
    small.rlim_cur = 64;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can report. It has to be in place before the limit
    // is.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString message = ErrorOf([&] { SaveCutList(Q(path), list); });
    // The limit holds for every file the process writes, so it is lifted before the checks, and
    // before the signal gets its old handler back.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, QStringLiteral("Stream-Schreibfehler"));
    EXPECT_EQ(fwtest::ReadFile(path), kExampleBytes);
    // Hidden files are listed too, since a leftover temporary file may have a name starting with a
    // dot.
    EXPECT_EQ(QDir(Q(dir.path())).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.fwc")});
}

TEST(CutListFile, SaveOverFolderFailsAndKeepsFolder)
{
    fwtest::TempDir dir;
    const std::string path = dir.file("folder.fwc");
    // A folder already has the target's name. A file cannot be renamed over a folder, so the save
    // has to fail, and the folder must still be one afterwards.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    CutList list;
    list.append(1, 2, 3);
    const QString message = ErrorOf([&] { SaveCutList(Q(path), list); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Datei \""))) << message.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
