// The cut list: insertion rules, order, selection, captions, delete and jump.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/cutlist.h"

namespace {

using Triple = std::array<int32_t, 3>;

// An accepted insert returns an empty text, so a table row can give kOk as its message and the
// test can tell acceptance from refusal by isEmpty().
const char* const kOk = "";
const char* const kCutBeforeSync = "Ein Cut muss vor einem CutSync liegen!";
const char* const kSyncDiffer = "CutSync und UncutSync muss unterschiedlich sein!";
const char* const kCutExists = "Cut bereits vorhanden!";
const char* const kCutSyncExists = "CutSync bereits vorhanden!";
const char* const kUncutSyncExists = "UncutSync bereits vorhanden!";
const char* const kOverlap = "Überschneidungen sind nicht möglich!";

// Flattens the list so that one comparison covers values, count and order. The frame rates are
// left out and have to be checked apart.
std::vector<Triple> Entries(const CutList& list)
{
    std::vector<Triple> out;
    for (int i = 0; i < list.count(); ++i) out.push_back({list.at(i).Cut, list.at(i).CutSync, list.at(i).UncutSync});
    return out;
}

struct InsertCase {
    const char* name;
    // These go in through append, so a row can start from a list that insert itself would refuse
    // to build, such as one in descending order.
    std::vector<Triple> before;  // appended without tests
    Triple insert;
    const char* message;         // kOk when accepted
    // Read for accepted entries alone. In a refused row the number has no effect on the result.
    int index;                   // where an accepted entry lands
};

// In the cut video these entries occupy 10 to 20 and 40 to 50. {20, 25, 40} fits between them
// because it starts on the first entry's sync frame; {15, 25, 40} starts inside the first range
// and is refused.
const std::vector<Triple> kTwo = {{10, 20, 30}, {40, 50, 70}};

std::vector<InsertCase> InsertCases()
{
    // Several rows break more than one rule, to pin down which message wins. {7, 7, 7} has its cut
    // on the sync frame and equal sync frames, and the first complaint is reported. {15, 50, 35}
    // lies in the first range and repeats the second entry's CutSync, and the overlap is reported.
    // The landing index is the count of smaller cuts: for {50, 60, 200} in the descending list
    // that is 1, so its previous neighbour is {100, 110, 300}, which it does not follow.
    return {
        {"empty list takes any valid entry at 0", {}, {101, 150, 200}, kOk, 0},
        {"cut on the sync frame", {}, {5, 5, 9}, kCutBeforeSync, 0},
        {"cut after the sync frame", {}, {6, 5, 9}, kCutBeforeSync, 0},
        {"rule 1 comes before rule 2", {}, {7, 7, 7}, kCutBeforeSync, 0},
        {"sync frames of different videos may not be equal", {}, {1, 7, 7}, kSyncDiffer, 0},
        {"touching ranges are allowed", kTwo, {20, 25, 40}, kOk, 1},
        {"new cut inside a range", kTwo, {15, 25, 40}, kOverlap, 0},
        {"new sync inside a range", kTwo, {21, 45, 60}, kOverlap, 0},
        {"after in cut video, before in uncut video", kTwo, {55, 60, 65}, kOverlap, 0},
        {"sync after, uncut sync before", {{10, 20, 30}}, {5, 25, 28}, kOverlap, 0},
        {"passes the loop, fails the next neighbour", kTwo, {5, 8, 35}, kOverlap, 0},
        {"passes the loop, fails the next neighbour at index 1", kTwo, {30, 35, 80}, kOverlap, 1},
        {"first entry's overlap decides before the second's equal CutSync", kTwo, {15, 50, 35}, kOverlap, 0},
        {"equal cut", kTwo, {40, 60, 80}, kCutExists, 0},
        {"equal cut sync", kTwo, {45, 50, 80}, kCutSyncExists, 0},
        {"equal uncut sync", kTwo, {60, 65, 70}, kUncutSyncExists, 0},
        {"appended at the end", kTwo, {60, 65, 80}, kOk, 2},
        {"inserted at the front", kTwo, {1, 5, 8}, kOk, 0},
        {"negative frame numbers compare as signed", {}, {-5, -2, 3}, kOk, 0},
        {"extreme values", {}, {INT32_MIN, INT32_MAX, 0}, kOk, 0},
        // A loaded list may be in any order: the index still counts smaller cuts.
        {"descending loaded list", {{40, 50, 70}, {10, 20, 30}}, {60, 65, 80}, kOk, 2},
        {"descending loaded list fails the previous neighbour", {{100, 110, 300}, {10, 20, 30}}, {50, 60, 200}, kOverlap, 1},
    };
}

class CutListInsertTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(CutListInsertTest, AppliesRulesInOrder)
{
    const InsertCase& c = GetParam();
    CutList list;
    for (const Triple& t : c.before) list.append(t[0], t[1], t[2]);
    // Selecting the last entry gives a refused insert a real selection to preserve. With an empty
    // starting list the argument is -1, which means no selection.
    list.setSelected(list.count() - 1);
    const int selectedBefore = list.selected();

    const QString message = list.insert(c.insert[0], c.insert[1], c.insert[2]);
    EXPECT_EQ(message, QString::fromUtf8(c.message));

    // A plain vector acts as the model: an accepted entry is put in at the row's index, and a
    // refusal leaves the starting entries as they were.
    std::vector<Triple> expected = c.before;
    if (message.isEmpty()) {
        expected.insert(expected.begin() + c.index, c.insert);
        EXPECT_EQ(list.selected(), c.index);
        // A new entry carries no frame rates; they stay 0 until the merge script is generated.
        EXPECT_EQ(list.at(c.index).CutFps, 0.0);
        EXPECT_EQ(list.at(c.index).UncutFps, 0.0);
    } else {
        EXPECT_EQ(list.selected(), selectedBefore);
    }
    EXPECT_EQ(Entries(list), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutListInsertTest, ::testing::ValuesIn(InsertCases()),
                         [](const ::testing::TestParamInfo<InsertCase>& info) {
                             // Test names may not contain spaces or punctuation, so "equal cut"
                             // becomes "equal_cut". Two rows that differ in punctuation alone
                             // would collide. The cast is needed because isalnum is undefined for
                             // negative char values.
                             std::string n;
                             for (char ch : std::string(info.param.name))
                                 n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST(CutList, InsertsKeepAscendingOrderAndCaptions)
{
    CutList list;
    // The entries arrive out of order on purpose: 10 goes before 40, 20 between them and 60 at the
    // end.
    for (const Triple& t : std::vector<Triple>{{40, 50, 70}, {10, 20, 30}, {20, 25, 40}, {60, 65, 80}})
        EXPECT_EQ(list.insert(t[0], t[1], t[2]), QString());
    const std::vector<QString> expected = {
        QStringLiteral("Cut 10 [CutSync: 20 = UncutSync: 30]"),
        QStringLiteral("Cut 20 [CutSync: 25 = UncutSync: 40]"),
        QStringLiteral("Cut 40 [CutSync: 50 = UncutSync: 70]"),
        QStringLiteral("Cut 60 [CutSync: 65 = UncutSync: 80]"),
    };
    EXPECT_EQ(list.captions(), expected);
    // Each accepted insert moves the selection to its own entry, and the last one landed at index
    // 3.
    EXPECT_EQ(list.selected(), 3);
}

TEST(CutList, Caption)
{
    TSchnitt e;
    e.Cut = 101;
    e.CutSync = 150;
    e.UncutSync = 200;
    EXPECT_EQ(CutCaption(e), QStringLiteral("Cut 101 [CutSync: 150 = UncutSync: 200]"));
    // The caption prints whatever the fields hold, without applying the insertion rules: negative
    // numbers keep their sign, and the lowest int32 value is written in full.
    e.Cut = -7;
    e.CutSync = 0;
    e.UncutSync = INT32_MIN;
    EXPECT_EQ(CutCaption(e), QStringLiteral("Cut -7 [CutSync: 0 = UncutSync: -2147483648]"));
}

TEST(CutList, DeleteSelectedAndNothingSelected)
{
    CutList list;
    list.insert(10, 20, 30);
    list.insert(40, 50, 70);
    list.insert(60, 65, 80);

    list.setSelected(1);
    list.remove(list.selected());
    EXPECT_EQ(Entries(list), (std::vector<Triple>{{10, 20, 30}, {60, 65, 80}}));
    EXPECT_EQ(list.selected(), -1);  // no other item becomes selected

    // Without a selection (-1) and with an index outside the list nothing changes.
    list.remove(list.selected());
    // With two entries left the valid indexes are 0 and 1, so 2 is the first one past the end.
    list.remove(2);
    EXPECT_EQ(list.count(), 2);

    // An index outside the list means no selection; it is not clamped to the last entry.
    list.setSelected(5);
    EXPECT_EQ(list.selected(), -1);
}

TEST(CutList, ClearEmptiesAndDeselects)
{
    CutList list;
    // The insert selects entry 0 and the append leaves that alone, so clear has both entries and a
    // selection to undo.
    list.insert(10, 20, 30);
    list.append(5, 1, 2);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.selected(), -1);
    EXPECT_EQ(list.insert(1, 2, 3), QString());  // rules see an empty list again
}

TEST(CutList, AppendTestsNothingAndKeepsSelection)
{
    CutList list;
    list.insert(10, 20, 30);
    list.append(10, 20, 30);  // duplicate
    list.append(9, 3, 3);     // breaks every rule
    EXPECT_EQ(list.count(), 3);
    // The selection is still the one made by the insert; neither append moved it.
    EXPECT_EQ(list.selected(), 0);
}

TEST(CutList, JumpTarget)
{
    TSchnitt e;
    // Three different values, so that a mix-up of the fields shows. The cut video goes to the sync
    // frame while its mark is set on the cut itself.
    e.Cut = 5000;
    e.CutSync = 6000;
    e.UncutSync = 7000;
    const JumpTarget j = JumpTargetOf(e);
    EXPECT_EQ(j.cutMark, 5000);
    EXPECT_EQ(j.cutPosition, 6000);
    EXPECT_EQ(j.uncutPosition, 7000);
}

}  // namespace
