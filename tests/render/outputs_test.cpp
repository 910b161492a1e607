// The atomic writer against what may stand at its target: a regular file (or a link to
// one) is replaced, a folder is refused as before, and a FIFO, or a link to one, is never
// replaced by a file (as a device such as /dev/null would be); each kind of output the
// same way; and what a killed writer leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "base/atomicfile.h"
#include "base/germanreasons.h"
#include "editor/cutlistfile.h"
#include "editor/export.h"
#include "editor/filelayer.h"
#include "editor/mergescript.h"
#include "render/mux.h"
#include "render/renderer.h"
#include "support/testutil.h"

namespace {

enum class Stands { Nothing, File, LinkToFile, Folder, Fifo, LinkToFifo };

TEST(Outputs, AreReplacedOnlyWhereAFileStands)
{
    const struct {
        Stands what;
        bool replaced;
    } cases[] = {
        {Stands::Nothing, true}, {Stands::File, true},  {Stands::LinkToFile, true},
        {Stands::Folder, false}, {Stands::Fifo, false}, {Stands::LinkToFifo, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.what));
        fwtest::TempDir dir;
        const std::string target = dir.file("out"), other = dir.file("other");
        switch (c.what) {
        case Stands::Nothing: break;
        case Stands::File: fwtest::WriteFile(target, "old"); break;
        case Stands::LinkToFile:
            fwtest::WriteFile(other, "old");
            ASSERT_EQ(::symlink(other.c_str(), target.c_str()), 0);
            break;
        case Stands::Folder: ASSERT_EQ(::mkdir(target.c_str(), 0700), 0); break;
        case Stands::Fifo: ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); break;
        case Stands::LinkToFifo:
            ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0);
            ASSERT_EQ(::symlink(other.c_str(), target.c_str()), 0);
            break;
        }
        {
            fw::PendingFile pending(target);
            EXPECT_EQ(!pending.Error(), c.replaced);
            if (c.what == Stands::Fifo || c.what == Stands::LinkToFifo) {
                EXPECT_EQ(pending.Error().step, fw::FileWriteError::NotAFile);
            }
            if (!pending.Error()) {
                EXPECT_TRUE(pending.Write("new", 3) && pending.Commit());
            }
        }
        if (c.replaced) {
            EXPECT_EQ(fwtest::ReadFile(c.what == Stands::LinkToFile ? other : target), "new");
        }
        struct stat st;
        if (c.what == Stands::Fifo || c.what == Stands::LinkToFifo) {
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            const fw::PendingFile again(target);
            const std::string text = fw::FileWriteErrorText(target, again.Error());
            EXPECT_NE(text.find("is not a regular file"), std::string::npos) << text;
            EXPECT_TRUE(fw::IsNotAFile(target));
        } else {
            EXPECT_FALSE(fw::IsNotAFile(target));
        }
    }
}

// Each kind of output the programs write, against each thing that may stand at its path.
// A regular file, or a link to one, is replaced (the link stays, its file is replaced);
// anything else is refused with a clear message and left exactly as it was, /dev/null
// included (reached through a link, never written as root); nothing else is left in the
// folder, and a refused rendering never starts the renderer.
class OutputKinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        fwtest::WriteWav16(in_.file("track.wav"), 8000, 1, std::vector<int16_t>(8000, 700));
        fwtest::WriteFile(in_.file("renderer.sh"),
                          "#!/bin/sh\n: > '" + in_.file("ran") + "'\ncat '" + in_.file("track.wav") + "'\n");
        ASSERT_EQ(::chmod(in_.file("renderer.sh").c_str(), 0755), 0);
        SetRendererPathForTesting(QString::fromStdString(in_.file("renderer.sh")));
        std::string err;
        ASSERT_EQ(fwtest::RunProgram(fwtest::BitExactFfmpeg({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                                                             "-i", "color=black:s=16x16:r=25", "-t", "1", "-c:v",
                                                             "mpeg4", in_.file("film.avi")}),
                                     nullptr, &err),
                  0)
            << err;
        cut_.AudioFile = QString::fromStdString(in_.file("track.wav"));
        cut_.Fps = 25.0;
        cut_.FrameCount = 25;
        uncut_ = cut_;
        uncut_.VideoFile = QString::fromStdString(in_.file("film.avi"));
        list_.append(1, 1, 1);
    }
    void TearDown() override { SetRendererPathForTesting({}); }

    fwtest::TempDir in_;
    TVideo cut_, uncut_;
    CutList list_;
};

enum class At { Nothing, File, LinkToFile, DanglingLink, Fifo, LinkToDevNull, Folder };

TEST_F(OutputKinds, EachMeetsWhatStandsAtItsPath)
{
    const std::string expression = "Tone()";  // the stand-in renderer ignores it
    struct Kind {
        const char* name;  // the output's file name: its extension picks the form
        std::function<std::string(const std::string& out)> write;  // the error text, empty on success
        std::function<bool(const std::string& bytes)> written;     // the new contents are these
        bool renders;
        bool english;  // its texts are English, with a German form for the windows
    };
    const std::string track = fwtest::ReadFile(in_.file("track.wav"));
    const std::string script = MergeScriptText(cut_, uncut_, list_).toStdString();
    const std::string cutList = EncodeCutList(list_).toStdString();
    auto editorError = [](const std::function<void()>& write) {
        try {
            write();
        } catch (const EFwError& e) {
            return e.message().toStdString();
        }
        return std::string();
    };
    const Kind kinds[] = {
        {"out.wav",
         [&](const std::string& out) {
             QString error;
             return RenderTrackFile(QString::fromStdString(expression), QString::fromStdString(out), {}, &error)
                        ? std::string()
                        : error.toStdString();
         },
         [&](const std::string& bytes) { return bytes == track; }, true, true},
        {"out.flac",
         [&](const std::string& out) {
             QString error;
             return RenderTrackFile(QString::fromStdString(expression), QString::fromStdString(out), {}, &error)
                        ? std::string()
                        : error.toStdString();
         },
         [](const std::string& bytes) { return bytes.rfind("fLaC", 0) == 0; }, true, true},
        {"out.mkv",
         [&](const std::string& out) {
             MuxRequest r;
             r.video = in_.file("film.avi");
             r.audio = in_.file("track.wav");
             r.output = out;
             const MuxResult result = MuxTrack(r);
             return result.ok ? std::string() : result.error;
         },
         [](const std::string& bytes) { return bytes.rfind("\x1a\x45\xdf\xa3", 0) == 0; }, false, true},
        {"out.avs",
         [&](const std::string& out) {
             return editorError([&] { WriteMergeScript(QString::fromStdString(out), cut_, uncut_, list_); });
         },
         // The first line says when it was made.
         [&](const std::string& bytes) { return bytes.substr(bytes.find('\n')) == script.substr(script.find('\n')); },
         false, false},
        {"out.fwc",
         [&](const std::string& out) {
             return editorError([&] { SaveCutList(QString::fromStdString(out), list_); });
         },
         [&](const std::string& bytes) { return bytes == cutList; }, false, false},
    };
    const struct {
        At at;
        const char* refusal;  // a part of the message (English with its German, or German); nullptr: written
    } cases[] = {
        {At::Nothing, nullptr},
        {At::File, nullptr},
        {At::LinkToFile, nullptr},
        {At::DanglingLink, "symbol"},  // symbolic / symbolische
        {At::Fifo, "ein FIFO"},
        {At::LinkToDevNull, "ein FIFO"},
        {At::Folder, ""},  // in the system's words
    };
    for (const Kind& kind : kinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " over case " + std::to_string(int(c.at)));
            fwtest::TempDir dir;
            std::filesystem::remove(in_.file("ran"));
            const std::string out = dir.file(kind.name), other = dir.file("other");
            std::vector<std::string> stands;  // what the folder holds, before and after
            switch (c.at) {
            case At::Nothing: break;
            case At::File: fwtest::WriteFile(out, "old"); break;
            case At::LinkToFile:
                fwtest::WriteFile(other, "old");
                ASSERT_EQ(::symlink("other", out.c_str()), 0);
                stands.push_back("other");
                break;
            case At::DanglingLink: ASSERT_EQ(::symlink("other", out.c_str()), 0); break;
            case At::Fifo: ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0); break;
            case At::LinkToDevNull: ASSERT_EQ(::symlink("/dev/null", out.c_str()), 0); break;
            case At::Folder: ASSERT_EQ(::mkdir(out.c_str(), 0700), 0); break;
            }
            stands.push_back(kind.name);
            std::string error = kind.write(out);
            if (kind.english && !error.empty()) error += "\n" + fw::GermanEngineText(error);
            struct stat st, lst;
            const bool there = ::stat(out.c_str(), &st) == 0;
            ASSERT_EQ(::lstat(out.c_str(), &lst), 0) << "the output is gone";
            if (!c.refusal) {
                EXPECT_EQ(error, "");
                EXPECT_TRUE(kind.written(fwtest::ReadFile(out)));
                EXPECT_EQ(S_ISLNK(lst.st_mode), c.at == At::LinkToFile);
            } else {
                EXPECT_FALSE(error.empty());
                EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
                EXPECT_EQ(error.find("Übersetzung"), std::string::npos) << error;
                EXPECT_FALSE(fwtest::FileExists(in_.file("ran"))) << "refused only after rendering";
                switch (c.at) {
                case At::DanglingLink: EXPECT_TRUE(S_ISLNK(lst.st_mode) && !there); break;
                case At::Fifo: EXPECT_TRUE(S_ISFIFO(lst.st_mode)); break;
                case At::LinkToDevNull: EXPECT_TRUE(S_ISLNK(lst.st_mode) && there && S_ISCHR(st.st_mode)); break;
                case At::Folder: EXPECT_TRUE(S_ISDIR(lst.st_mode) && std::filesystem::is_empty(out)); break;
                default: break;
                }
            }
            if (c.at == At::LinkToFile) {
                EXPECT_TRUE(kind.written(fwtest::ReadFile(other)));
            }
            if (kind.renders && !c.refusal) {
                EXPECT_TRUE(fwtest::FileExists(in_.file("ran")));
            }
            std::vector<std::string> left;
            for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
            std::sort(left.begin(), left.end());
            std::sort(stands.begin(), stands.end());
            EXPECT_EQ(left, stands);
        }
    }
}

// A writer's process ended while its file is half written leaves nothing in the folder: an
// unnamed file not even when killed outright (where the file system makes one), a named
// one when a signal the program's handler takes ends it; the signal still ends the process.
TEST(PendingFile, LeavesNothingWhenItsProcessIsEnded)
{
    using Naming = fw::PendingFile::Naming;
    const struct {
        Naming naming;
        int signal;
    } cases[] = {
        {Naming::Unnamed, SIGKILL}, {Naming::Unnamed, SIGTERM}, {Naming::Named, SIGTERM},
        {Naming::Named, SIGHUP},    {Naming::Named, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.naming)) + " ended by " + std::to_string(c.signal));
        fwtest::TempDir dir;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // As a program starts, whatever the test's own starter ignores (a background
            // job ignores SIGINT).
            for (const int sig : {SIGTERM, SIGHUP, SIGINT}) ::signal(sig, SIG_DFL);
            fw::RemovePendingFilesOnSignals();
            fw::PendingFile file(dir.file("out.wav"), ".wav", c.naming);
            const std::string block(1 << 20, 'x');
            // 'u': it has no name, 'n': it has one, 'e': it failed.
            char state = file.Error() || !file.Write(block.data(), block.size()) ? 'e' : file.Unnamed() ? 'u' : 'n';
            if (state == 'n' && !fwtest::FileExists(file.TempPath())) state = 'e';
            if (::write(ready[1], &state, 1) != 1) ::_exit(3);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char state = 0;
        EXPECT_EQ(::read(ready[0], &state, 1), 1);
        ::close(ready[0]);
        ::kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        ASSERT_NE(state, 'e');
        if (c.naming == Naming::Named) {
            EXPECT_EQ(state, 'n');
        }
        if (c.signal == SIGKILL && state != 'u') {
            std::cout << "The file system of " << dir.path() << " makes no unnamed files; not tried with SIGKILL.\n";
            std::filesystem::remove_all(dir.path());
            std::filesystem::create_directory(dir.path());
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

void KeepsToItself(int) {}

// A program's own handler, or a signal it ignores, stays as it is: only a signal with its
// default action gets the handler that removes temporary files.
TEST(PendingFile, LeavesTheHandlersAProgramHasAlone)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, KeepsToItself);
        ::signal(SIGINT, SIG_IGN);
        fw::RemovePendingFilesOnSignals();
        struct sigaction term {}, hup {}, intr {};
        ::sigaction(SIGTERM, nullptr, &term);
        ::sigaction(SIGHUP, nullptr, &hup);
        ::sigaction(SIGINT, nullptr, &intr);
        const bool kept = term.sa_handler != SIG_DFL && term.sa_handler != SIG_IGN && hup.sa_handler == KeepsToItself &&
                          intr.sa_handler == SIG_IGN;
        ::_exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// While it is written the file has no name where the file system allows one, and the mode
// it gets is that of the file it replaces, or 0666 less the umask, either way.
TEST(PendingFile, HasNoNameUntilCommittedAndTheModeOfWhatItReplaces)
{
    const mode_t before = ::umask(027);
    for (const auto naming : {fw::PendingFile::Naming::Unnamed, fw::PendingFile::Naming::Named}) {
        for (const bool replaces : {false, true}) {
            SCOPED_TRACE(std::to_string(int(naming)) + (replaces ? " replacing" : " new"));
            fwtest::TempDir dir;
            const std::string target = dir.file("out");
            if (replaces) {
                fwtest::WriteFile(target, "old");
                ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
            }
            fw::PendingFile file(target, {}, naming);
            ASSERT_FALSE(file.Error());
            ASSERT_TRUE(file.Write("new", 3));
            size_t entries = 0;
            for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
                (void)e;
                ++entries;
            }
            if (file.Unnamed()) {
                EXPECT_EQ(entries, replaces ? 1u : 0u);
                EXPECT_TRUE(file.TempPath().empty());
            } else {
                EXPECT_EQ(entries, replaces ? 2u : 1u);
                EXPECT_TRUE(fwtest::FileExists(file.TempPath()));
            }
            EXPECT_EQ(fwtest::ReadFile(file.ReadPath()), "new");
            ASSERT_TRUE(file.Commit());
            struct stat st;
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, replaces ? 0604u : 0640u);
            EXPECT_EQ(fwtest::ReadFile(target), "new");
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
        }
    }
    ::umask(before);
}

}  // namespace
