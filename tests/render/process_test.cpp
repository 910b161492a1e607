// The process runner and the renderer client: arguments reach programs unchanged, failures
// to start come back as the system's text, a cancelled run stops, and a rendering replaces
// its output only when it succeeded.
#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>

#include "base/reasons.h"
#include "render/process.h"
#include "render/programfolder.h"
#include "render/renderer.h"
#include "support/testutil.h"
#include "widgets/messages.h"

namespace {

using fwtest::FileExists;
using fwtest::ReadFile;
using fwtest::TempDir;
using fwtest::WriteFile;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A small program for the runner to start, written as a script (test-only; the runner
// itself never starts a shell).
std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.file(name);
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

class Runner : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing below the windows shows a message: the sink must stay empty.
        SetPlainMessageSink([this](const QString& text) { messages_.push_back(text.toStdString()); });
    }
    void TearDown() override
    {
        SetPlainMessageSink({});
        SetRendererPathForTesting({});
    }

    // A program that writes its argument count and then each argument in <> to `out`.
    std::string ArgsPrinter(const std::string& out)
    {
        return WriteScript(dir_, "args.sh", "{ echo \"$#\"; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; } > '" +
                                                out + "'\n");
    }

    TempDir dir_;
    std::vector<std::string> messages_;
};

TEST(FileSizeOf, MissingEmptyAndTenBytes)
{
    TempDir dir;
    WriteFile(dir.file("empty"), "");
    WriteFile(dir.file("ten"), "0123456789");
    EXPECT_EQ(FileSizeOf(Q(dir.file("missing"))), -1);
    EXPECT_EQ(FileSizeOf(Q(dir.file("empty"))), 0);
    EXPECT_EQ(FileSizeOf(Q(dir.file("ten"))), 10);
    EXPECT_EQ(FileSizeOf(Q(dir.path())), -1);  // a folder is no file
}

TEST(ProgramFolder, IsTheExecutablesFolderWithASlash)
{
    const QString folder = ProgramFolder();
    EXPECT_TRUE(folder.endsWith(u'/'));
    // The folder holds this test program, whatever the program is called.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(FileExists(folder.toStdString() + self)) << folder.toStdString();
    SetProgramFolderForTesting(QStringLiteral("/some/where"));
    EXPECT_EQ(ProgramFolder(), QStringLiteral("/some/where/"));
    SetProgramFolderForTesting({});
    EXPECT_EQ(ProgramFolder(), folder);
}

TEST(SplitParams, QuotesGroupBlanksSeparate)
{
    struct Case {
        const char* params;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b", {"a", "b"}},
        {"  a \t  b  ", {"a", "b"}},
        {"\"/x/data/vorschau.avs\"", {"/x/data/vorschau.avs"}},
        {"\"with blank\" next", {"with blank", "next"}},
        {"\"\"", {""}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"$HOME `id` ; %PATH% 'q' \\n", {"$HOME", "`id`", ";", "%PATH%", "'q'", "\\n"}},
        {"\"unterminated blank", {"unterminated blank"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const QStringList got = SplitParams(QString::fromUtf8(c.params));
        std::vector<std::string> args;
        for (const QString& a : got) args.push_back(a.toStdString());
        EXPECT_EQ(args, c.args);
    }
}

TEST_F(Runner, ArgumentsReachTheProgramUnchanged)
{
    const std::string out = dir_.file("args.txt");
    const std::string program = ArgsPrinter(out);
    struct Case {
        const char* params;
        const char* printed;
    };
    const Case cases[] = {
        {"", "0\n"},
        {"\"/tmp/a b/data/vorschau.avs\"", "1\n</tmp/a b/data/vorschau.avs>\n"},
        {"\"$(touch pwned) `id` ; | & > x %P% ä\" * ?", "3\n<$(touch pwned) `id` ; | & > x %P% ä>\n<*>\n<?>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        std::remove(out.c_str());
        RunAndWait(Q(program), QString::fromUtf8(c.params));
        EXPECT_EQ(ReadFile(out), c.printed);
    }
    EXPECT_FALSE(FileExists("pwned"));
    EXPECT_TRUE(messages_.empty());
}

// The runner waits on the calling thread; a set cancel flag stops the program (SIGTERM,
// then SIGKILL for one that ignores it).
TEST_F(Runner, CancelStopsTheProgram)
{
    const std::string marker = dir_.file("finished");
    // The shell's own child gets no descriptor of the test's: it outlives the killed shell,
    // and the test's output would stay open (and ctest waiting) until it ends.
    for (const std::string& body : {"sleep 30 </dev/null >/dev/null 2>&1\ntouch '" + marker + "'\n",
                                    "trap '' TERM\nsleep 3 </dev/null >/dev/null 2>&1\ntouch '" + marker + "'\n"}) {
        SCOPED_TRACE(body);
        std::atomic<bool> cancel{false};
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel = true;
        });
        const ProcessOutcome o = RunProcess(Q(WriteScript(dir_, "sleep.sh", body)), {}, {}, &cancel);
        stopper.join();
        EXPECT_TRUE(o.started);
        EXPECT_TRUE(o.cancelled);
        ASSERT_TRUE(o.status.has_value());
        EXPECT_TRUE(WIFSIGNALED(*o.status));
        EXPECT_FALSE(FileExists(marker));
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(Runner, AFileThatCannotStartGivesTheSystemsText)
{
    WriteFile(dir_.file("plain.txt"), "not a program\n");
    const std::string noExec = dir_.file("noexec");
    WriteFile(noExec, "#!/bin/sh\nexit 0\n");
    ::chmod(noExec.c_str(), 0644);
    const std::string garbage = dir_.file("garbage");
    WriteFile(garbage, std::string("\x01\x02\x03 not an executable format\n"));
    ::chmod(garbage.c_str(), 0755);
    struct Case {
        std::string file;
        int err;
    };
    const Case cases[] = {
        {dir_.file("missing"), ENOENT},
        {noExec, EACCES},
        {dir_.path(), EACCES},
        {garbage, ENOEXEC},  // no shell falls in for a file that is not a program
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = RunAndWait(Q(c.file), QStringLiteral("\"an argument\"")).toStdString();
        ASSERT_FALSE(text.empty());
        std::string expected = std::strerror(c.err);
        while (!expected.empty() && (expected.back() == '.' || expected.back() == ' ')) expected.pop_back();
        EXPECT_EQ(text, expected);
        EXPECT_NE(text.back(), '.');
        EXPECT_TRUE(messages_.empty());
    }
}

// ---- RunRenderer with stand-in renderers: what the runner does with their outcome ----

TEST_F(Runner, RendererOutcomes)
{
    struct Case {
        const char* name;
        std::string body;
        bool ok;
        std::string output;  // expected content on success
        std::string error;   // expected error text (substring) on failure
        RenderFailure::Kind kind = RenderFailure::None;
        int number = 0;
    };
    const Case cases[] = {
        {"success", "printf 'RIFFdata'\n", true, "RIFFdata", ""},
        {"nothing", "exit 0\n", false, "", "wrote nothing", RenderFailure::WroteNothing},
        {"failure", "printf 'RIFFpartial'\necho 'Script error: boom' >&2\nexit 1\n", false, "",
         "Script error: boom", RenderFailure::ExitStatus, 1},
        {"failure without text", "printf 'RIFFpartial'\nexit 3\n", false, "", "exit status 3", RenderFailure::ExitStatus, 3},
        {"killed", "printf 'RIFFpartial'\nkill -KILL $$\n", false, "", "signal 9", RenderFailure::Signal, 9},
        {"progress and text", "echo '5%' >&2\necho 'note' >&2\necho '100%' >&2\nexit 2\n", false, "", "note",
         RenderFailure::ExitStatus, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRendererPathForTesting(Q(WriteScript(dir_, "renderer.sh", c.body)));
        const std::string out = dir_.file("out.wav");
        WriteFile(out, "previous");
        QString error;
        RenderFailure failure;
        failure.kind = RenderFailure::CannotWrite;  // overwritten by every call
        EXPECT_EQ(RunRenderer(QStringLiteral("x"), Q(out), {}, &error, nullptr, nullptr, &failure), c.ok);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.number, c.number);
        // The renderer's own text comes with the code, for a window to quote.
        EXPECT_EQ(failure.rendererText.isEmpty(), c.ok || error.indexOf(QStringLiteral("renderer")) >= 0)
            << failure.rendererText.toStdString();
        if (c.ok) {
            EXPECT_EQ(ReadFile(out), c.output);
            EXPECT_TRUE(error.isEmpty());
        } else {
            EXPECT_EQ(ReadFile(out), "previous");  // a failed rendering never destroys it
            EXPECT_NE(error.toStdString().find(c.error), std::string::npos) << error.toStdString();
            EXPECT_EQ(error.toStdString().find("%"), std::string::npos) << "progress is no error text";
        }
        // Nothing is left beside the output: no temporary file, no batch file.
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"out.wav", "renderer.sh"}));
    }
    EXPECT_TRUE(messages_.empty());
}

// With SIGCHLD ignored the system reaps the child itself and its exit status is gone
// (ECHILD): a rendering whose end nobody saw must not count as a success.
TEST_F(Runner, AChildReapedElsewhereIsNoSuccess)
{
    SetRendererPathForTesting(Q(WriteScript(dir_, "renderer.sh", "printf 'RIFFpartial'\nexit 1\n")));
    const std::string out = dir_.file("out.wav");
    WriteFile(out, "previous");
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
    QString error;
    const bool ok = RunRenderer(QStringLiteral("x"), Q(out), {}, &error);
    ::sigaction(SIGCHLD, &old, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.toStdString().find("exit status was lost"), std::string::npos) << error.toStdString();
    EXPECT_EQ(ReadFile(out), "previous");
}

TEST_F(Runner, FailedRenderingLeavesNoNewFile)
{
    SetRendererPathForTesting(Q(WriteScript(dir_, "renderer.sh", "printf 'RIFF'\nexit 1\n")));
    const std::string out = dir_.file("new.wav");
    EXPECT_FALSE(RunRenderer(QStringLiteral("x"), Q(out)));
    EXPECT_FALSE(FileExists(out));
}

TEST_F(Runner, ExpressionAndPathsReachTheRendererUnchanged)
{
    const std::string argsFile = dir_.file("args.txt");
    SetRendererPathForTesting(Q(ArgsPrinter(argsFile)));
    const std::string odd = dir_.file("a b $HOME %P% ;x `id` 'q' Äöß €");
    std::filesystem::create_directory(odd);
    const std::string out = odd + "/out put.wav";
    const std::string expression = "Import(^" + odd + "/temp.avs^)";
    // The argument printer writes nothing to standard output: the rendering counts as
    // failed, but it ran with exactly these arguments.
    EXPECT_FALSE(RunRenderer(QString::fromStdString(expression), QString::fromStdString(out)));
    EXPECT_EQ(ReadFile(argsFile), "2\n<--script>\n<" + expression + ">\n");
    EXPECT_FALSE(FileExists(out));
}

TEST_F(Runner, QuotesAndCaretsInTheOutputPathAreRefusedBeforeAnythingRuns)
{
    const std::string marker = dir_.file("started");
    SetRendererPathForTesting(Q(WriteScript(dir_, "renderer.sh", "touch '" + marker + "'\nprintf 'RIFF'\n")));
    for (const char* name : {"a\"b.wav", "a^b.wav"}) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_FALSE(IsScriptSafePath(Q(dir_.file(name))));
        EXPECT_FALSE(RunRenderer(QStringLiteral("x"), Q(dir_.file(name)), {}, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(FileExists(dir_.file(name)));
    }
    EXPECT_FALSE(FileExists(marker));
    EXPECT_TRUE(IsScriptSafePath(QStringLiteral("/a b/$x/%y%/`z`/Ä.wav")));
}

TEST_F(Runner, ARendererThatCannotStartGivesTheSystemsText)
{
    SetRendererPathForTesting(Q(dir_.file("no-renderer")));
    const std::string out = dir_.file("out.wav");
    WriteFile(out, "previous");
    QString error;
    EXPECT_FALSE(RunRenderer(QStringLiteral("x"), Q(out), {}, &error));
    EXPECT_EQ(error.toStdString(), std::strerror(ENOENT));
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(ReadFile(out), "previous");
}

// A rendering cancelled halfway leaves the previous file and nothing beside it.
TEST_F(Runner, ACancelledRenderingLeavesNothing)
{
    SetRendererPathForTesting(Q(WriteScript(dir_, "renderer.sh", "printf 'RIFFpartial'\nsleep 30\n")));
    const std::string out = dir_.file("out.wav");
    WriteFile(out, "previous");
    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    QString error;
    EXPECT_FALSE(RunRenderer(QStringLiteral("x"), Q(out), {}, &error, &cancel));
    stopper.join();
    EXPECT_EQ(error, QStringLiteral("cancelled"));
    EXPECT_EQ(ReadFile(out), "previous");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"out.wav", "renderer.sh"}));
}

TEST_F(Runner, ReplacedOutputKeepsItsPermissions)
{
    SetRendererPathForTesting(Q(WriteScript(dir_, "renderer.sh", "printf 'RIFF'\n")));
    const std::string out = dir_.file("out.wav");
    WriteFile(out, "previous");
    ::chmod(out.c_str(), 0640);
    ASSERT_TRUE(RunRenderer(QStringLiteral("x"), Q(out)));
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// ---- RunRenderer with the real renderer ----

class RealRenderer : public Runner {
protected:
    void SetUp() override
    {
        Runner::SetUp();
        SetRendererPathForTesting(QStringLiteral(FW_BEPIPE_PROGRAM));
    }
};

std::vector<int16_t> Tone(int frames, int channels)
{
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) s.push_back(int16_t(8000 * std::sin(i * 0.05 * (c + 1))));
    return s;
}

TEST_F(RealRenderer, AWavSourceComesBackByteForByte)
{
    // Odd folder names reach the renderer unchanged through the expression and the output.
    const std::string folder = dir_.file("in $HOME %P% ;x `id` 'q' Äöß");
    std::filesystem::create_directory(folder);
    const std::string in = folder + "/in put.wav";
    fwtest::WriteWav16(in, 48000, 2, Tone(48000 * 4, 2));  // 4 s: several blocks
    const std::string out = folder + "/out put.wav";
    std::vector<int> percents;
    QString error;
    ASSERT_TRUE(RunRenderer(Q("WavSource(^" + in + "^)"), Q(out), [&](int p) { percents.push_back(p); }, &error))
        << error.toStdString();
    EXPECT_EQ(ReadFile(out), ReadFile(in));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]);
    EXPECT_GT(percents.size(), 2u);
}

TEST_F(RealRenderer, AScriptErrorKeepsThePreviousFile)
{
    const std::string out = dir_.file("out.wav");
    WriteFile(out, "previous");
    QString error;
    EXPECT_FALSE(RunRenderer(QStringLiteral("NoSuchFunction(^x^)"), Q(out), {}, &error));
    EXPECT_EQ(ReadFile(out), "previous");
    EXPECT_NE(error.toStdString().find("NoSuchFunction"), std::string::npos) << error.toStdString();
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
