// The single-instance guard, in this process and between real starts of the program.
#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/instance.h"
#include "childprocess.h"
#include "support/testutil.h"

namespace {

using namespace std::chrono_literals;
using fwtest::Child;
using fwtest::TempDir;

const std::string kProgram = std::string(FW_BUILD_DIR) + "/framewright";

// True when /proc/locks lists an flock on the file at `path`.
bool HeldFlock(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    const std::string table = fwtest::ReadFile("/proc/locks");
    size_t pos = 0;
    while (pos < table.size()) {
        const size_t end = table.find('\n', pos);
        const std::string line = table.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return false;
}

TEST(InstanceGuard, OneHolderAtATime)
{
    TempDir dir;
    const QString path = QString::fromStdString(dir.file("FramewrightInstance"));
    {
        InstanceGuard first(path);
        ASSERT_EQ(first.state(), InstanceGuard::State::Acquired);
        InstanceGuard second(path);
        EXPECT_EQ(second.state(), InstanceGuard::State::AlreadyRunning);
    }
    InstanceGuard again(path);
    EXPECT_EQ(again.state(), InstanceGuard::State::Acquired);
}

TEST(InstanceGuard, LivesInTheRuntimeFolder)
{
    TempDir dir;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(InstanceGuard::DefaultPath().toStdString(), dir.file("FramewrightInstance"));
    // Without a runtime folder: a private folder of this user's under the temp folder.
    unsetenv("XDG_RUNTIME_DIR");
    const QString fallback = InstanceGuard::DefaultPath();
    EXPECT_TRUE(fallback.endsWith("/framewright-" + QString::number(getuid()) + "/FramewrightInstance"))
        << fallback.toStdString();
    if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

// A second start while one runs ends at once with status 0 and writes nothing; once the
// first has been killed, the program starts again.
TEST(InstanceGuard, SecondStartEndsSilently)
{
    TempDir dir;
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path();
    const QString lock = QString::fromStdString(dir.file("FramewrightInstance"));
    const std::vector<std::string> env = {runtime, "QT_QPA_PLATFORM=offscreen", "XDG_CACHE_HOME=" + dir.file("cache")};

    Child first({kProgram}, env, dir.file("first.log"));
    ASSERT_TRUE(first.started());
    // Taking the lock to see whether it is free could turn the starting program away, so
    // the system's lock table is read instead.
    bool held = false;
    for (int i = 0; i < 300 && !held && first.Running(); ++i) {
        held = HeldFlock(lock);
        if (!held) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(held) << "the first instance never took the lock (status " << first.Wait(0ms)
                      << "): " << fwtest::ReadFile(dir.file("first.log"));

    Child second({kProgram}, env, dir.file("second.log"));
    EXPECT_EQ(second.Wait(20s), 0);
    EXPECT_EQ(fwtest::ReadFile(dir.file("second.log")), "");
    EXPECT_TRUE(first.Running()) << "the first instance was disturbed";

    first.Kill();
    InstanceGuard after(lock);
    EXPECT_EQ(after.state(), InstanceGuard::State::Acquired);
}

TEST(CommandLineProgram, UnknownArgumentIsRefused)
{
    TempDir dir;
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir.path(), "QT_QPA_PLATFORM=offscreen"};
    Child bad({kProgram, "--cut-vidoe", "x"}, env, dir.file("bad.log"));
    EXPECT_EQ(bad.Wait(20s), 2);
    EXPECT_NE(fwtest::ReadFile(dir.file("bad.log")).find("unknown argument: --cut-vidoe"), std::string::npos);
    Child help({kProgram, "--help"}, env, dir.file("help.log"));
    EXPECT_EQ(help.Wait(20s), 0);
    EXPECT_NE(fwtest::ReadFile(dir.file("help.log")).find("--uncut-audio FILE"), std::string::npos);
    // No display at all (no offscreen platform, no X server): the usage still comes.
    Child headless({kProgram, "-h"}, {"XDG_RUNTIME_DIR=" + dir.path(), "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
                   dir.file("headless.log"));
    EXPECT_EQ(headless.Wait(20s), 0);
    EXPECT_NE(fwtest::ReadFile(dir.file("headless.log")).find("--uncut-audio FILE"), std::string::npos);
}

}  // namespace
