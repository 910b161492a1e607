// What the window tests share: the application object, the demo pair (made once per run),
// its media descriptions, and a fixture with an editor whose dialogs and messages are
// answered and recorded through the seams.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/output.h"
#include "editor/window/uschnitt.h"
#include "support/testutil.h"

namespace fwtest {

// The folder of the demo pair (cut.mkv, cut.wav, uncut.mkv, uncut.wav, cuts.fwc,
// manifest.txt), made by framewright-demo once per run.
std::string DemoPairDir();

// The pair's media descriptions, as the input window fills them.
struct DemoPair {
    TVideo cut;
    TVideo uncut;
    std::vector<int> cutToUncut;  // picture number shown by each cut frame (0-based)
};
const DemoPair& Demo();

// The number a frame view's picture carries, or -1.
int PictureNumber(const QImage& picture);

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Answers the next Execute() of the dialog `name` (nullopt: Cancel).
    void Answer(const std::string& name, std::optional<std::string> path);
    // The messages shown since the last call, emptied.
    std::vector<std::string> TakeMessages();
    void LoadDemo();

    TempDir dir_;
    // The editor's sound: the test run's SDL driver (its silent dummy), as the program opens it.
    std::unique_ptr<audio::Output> audio_;
    std::unique_ptr<TForm5> form_;
    std::vector<std::string> messages_;
    std::map<std::string, std::deque<std::optional<std::string>>> answers_;
    std::vector<std::string> asked_;  // dialog names in the order they were shown
};

QString Q(const std::string& s);

}  // namespace fwtest
