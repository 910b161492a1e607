/*
 * Sets up what the window tests run in: one QApplication for the whole program, the demo pair's
 * records read from its files, and a new editor for each test. The fixture catches messages and
 * file dialogs, so a test queues its answers before it triggers the dialog and collects the
 * messages afterwards. An unexpected dialog fails the test, and so does an answer left over at the
 * end.
 */
#include "windowtest.h"

#include <QApplication>
#include <QFile>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "audio/sdl_backend.h"
#include "frames/videoinfo.h"
#include "probe/wavinfo.h"
#include "programs/barcode.h"
#include "render/programfolder.h"
#include "render/renderer.h"
#include "support/demomedia.h"
#include "support/sharedmedia.h"
#include "widgets/appfont.h"
#include "widgets/dialogs.h"
#include "widgets/messages.h"
#include "widgets/remembered.h"

namespace fwtest {

namespace {

// One application object for the whole test program.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The engine's index cache goes beside the run's shared media, never to the user's.
        setenv("XDG_CACHE_HOME", (SharedMediaDir() + "/cache").c_str(), 1);
        // What the windows remember between runs (widgets/remembered.h) too.
        setenv("XDG_CONFIG_HOME", (SharedMediaDir() + "/config").c_str(), 1);
        // QApplication keeps references to argc and argv, so they must live as long as it does;
        // locals would dangle once SetUp returns.
        static int argc = 1;
        static char name[] = "test_window";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        LoadApplicationFont();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialisation, so it is in place before RUN_ALL_TESTS; gtest owns the
// object and deletes it.
[[maybe_unused]] ::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string DemoPairDir()
{
    return SharedDemoPair() + "/pair";
}

const DemoPair& Demo()
{
    // Filled on the first call and shared by later ones, so a test that needs a different record
    // changes a copy.
    static const DemoPair pair = [] {
        DemoPair p;
        const std::string dir = DemoPairDir();
        QStringList memo;
        for (auto [rec, name] : {std::pair{&p.cut, std::string("cut")}, std::pair{&p.uncut, std::string("uncut")}}) {
            EXPECT_TRUE(ReadWavInfo(Q(dir + "/" + name + ".wav"), memo, *rec));
            EXPECT_TRUE(ReadVideoInfo(Q(dir + "/" + name + ".mkv"), memo, *rec));
        }
        std::istringstream manifest(ReadFile(dir + "/manifest.txt"));
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream words(line);
            std::string key;
            int cutFirst = 0, uncutFirst = 0, count = 0;
            // A line "cut_to_uncut 10 200 5" resizes the list to 15 and sets entries 10 to 14 to
            // 200 to 204. The resize can also shrink the list, so the runs must come in ascending
            // cut order.
            if (words >> key && key == "cut_to_uncut" && words >> cutFirst >> uncutFirst >> count) {
                p.cutToUncut.resize(size_t(cutFirst + count));
                for (int i = 0; i < count; ++i) p.cutToUncut[size_t(cutFirst + i)] = uncutFirst + i;
            }
        }
        return p;
    }();
    return pair;
}

int PictureNumber(const QImage& picture)
{
    // The reader is told 3 bytes per pixel; other formats, and a null image, give -1.
    if (picture.format() != QImage::Format_BGR888) return -1;
    return fwdemo::ReadFrameNumber(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(), 3);
}

void EditorTest::SetUp()
{
    // Both handlers capture this fixture, so TearDown has to replace them before it is gone.
    SetPlainMessageSink([this](const QString& t) { messages_.push_back(t.toStdString()); });
    SetFileDialogHandler([this](const TFileDialog& d) -> std::optional<QString> {
        asked_.push_back(d.Name.toStdString());
        // A name without answers gets an empty queue here, which then counts as unexpected and
        // cancels the dialog.
        auto& queue = answers_[d.Name.toStdString()];
        if (queue.empty()) {
            ADD_FAILURE() << "unexpected dialog " << d.Name.toStdString();
            return std::nullopt;
        }
        const std::optional<std::string> a = queue.front();
        queue.pop_front();
        if (!a) return std::nullopt;
        return Q(*a);
    });
    SetProgramFolderForTesting(Q(dir_.file("program")));
    SetRendererPathForTesting(QStringLiteral(FW_BEPIPE_PROGRAM));
    audio_ = std::make_unique<audio::Output>(audio::OpenSdlBackend(44100));
    // Each test's window starts with the plain merge, whatever an earlier test left chosen.
    RememberInt(QStringLiteral("export/crossfadeMs"), 0);
    RememberInt(QStringLiteral("export/matchLoudness"), 0);
    form_ = std::make_unique<TForm5>(*audio_);
    messages_.clear();  // an audio layer without output reports itself once at creation
}

void EditorTest::TearDown()
{
    // The editor was built on *audio_, so it goes first; the handlers are still in place while it
    // closes.
    form_.reset();
    audio_.reset();
    SetPlainMessageSink({});
    SetFileDialogHandler({});
    SetProgramFolderForTesting({});
    SetRendererPathForTesting({});
    for (const auto& [name, queue] : answers_) EXPECT_TRUE(queue.empty()) << "unused answer for " << name;
}

void EditorTest::Answer(const std::string& name, std::optional<std::string> path)
{
    answers_[name].push_back(std::move(path));
}

std::vector<std::string> EditorTest::TakeMessages()
{
    std::vector<std::string> m;
    m.swap(messages_);
    return m;
}

void EditorTest::LoadDemo()
{
    form_->LoadPair(Demo().cut, Demo().uncut);
}

}  // namespace fwtest
