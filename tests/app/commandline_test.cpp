/*
 * Checks in two table-driven tests how the program's arguments become four file slots, an error
 * text and a help flag. ParseCommandLine turns the argument list into a CommandLine, and
 * WithAbsoluteFiles then returns one whose relative names are joined to a start folder. The last
 * part runs both in that order on a single command line.
 */
#include <gtest/gtest.h>

#include "app/commandline.h"

namespace {

TEST(CommandLine, FillsTheSlotsOrSaysWhatIsWrong)
{
    // A refused command line leaves all four slots empty: in the "given twice" row cutVideo is
    // expected to be "", not the "a" that came first. An empty value after "=" gives the same
    // error as a missing one.
    const struct {
        QStringList args;
        const char* cutVideo;
        const char* cutAudio;
        const char* uncutVideo;
        const char* uncutAudio;
        const char* error;
    } cases[] = {
        {{}, "", "", "", "", ""},
        {{"--cut-video", "a.mkv", "--cut-audio", "a.wav", "--uncut-video", "b.mkv", "--uncut-audio", "b.wav"},
         "a.mkv", "a.wav", "b.mkv", "b.wav", ""},
        {{"--uncut-audio=/x y/b.wav"}, "", "", "", "/x y/b.wav", ""},
        {{"--cut-video"}, "", "", "", "", "--cut-video needs a file name"},
        {{"--cut-video="}, "", "", "", "", "--cut-video needs a file name"},
        {{"--cut-video", "a", "--cut-video", "b"}, "", "", "", "", "--cut-video given twice"},
        {{"film.mkv"}, "", "", "", "", "unknown argument: film.mkv"},
    };
    for (const auto& c : cases) {
        const CommandLine cl = ParseCommandLine(c.args);
        // Names the row in a failure message, since all rows share these checks.
        const std::string where = c.args.join(' ').toStdString();
        EXPECT_EQ(cl.error.toStdString(), c.error) << where;
        EXPECT_EQ(cl.cutVideo.toStdString(), c.cutVideo) << where;
        EXPECT_EQ(cl.cutAudio.toStdString(), c.cutAudio) << where;
        EXPECT_EQ(cl.uncutVideo.toStdString(), c.uncutVideo) << where;
        EXPECT_EQ(cl.uncutAudio.toStdString(), c.uncutAudio) << where;
    }
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
}

TEST(CommandLine, FilesBecomeAbsoluteAgainstTheStartFolder)
{
    // "./" and doubled slashes are dropped, but ".." stays: "../b.mkv" becomes "/home/u/../b.mkv",
    // because folding it as text could name another file when the folder is a symbolic link. An
    // empty slot must stay empty, or it would turn into the start folder, as "." does.
    const struct {
        const char* file;
        const char* startDir;
        const char* absolute;
    } cases[] = {
        {"a.wav", "/home/u", "/home/u/a.wav"},
        {"a.wav", "/home/u/", "/home/u/a.wav"},
        {"a.wav", "/", "/a.wav"},
        {"./x//b.mkv", "/home/u", "/home/u/x/b.mkv"},
        {"../b.mkv", "/home/u", "/home/u/../b.mkv"},
        {"/m/c.mkv", "/home/u", "/m/c.mkv"},
        {".", "/home/u", "/home/u"},
        {"Film 1/ü.wav", "/home/u", "/home/u/Film 1/ü.wav"},
        {"", "/home/u", ""},
    };
    for (const auto& c : cases) {
        CommandLine given;
        given.uncutAudio = QString::fromUtf8(c.file);
        const CommandLine cl = WithAbsoluteFiles(given, QString::fromUtf8(c.startDir));
        EXPECT_EQ(cl.uncutAudio.toStdString(), c.absolute) << c.file << " in " << c.startDir;
    }

    // Every slot is made absolute, and what is not a file is left alone.
    CommandLine all = ParseCommandLine({"--cut-video", "a.mkv", "--cut-audio", "a.wav", "--uncut-video",
                                        "/v/b.mkv", "--uncut-audio", "b.wav", "--help"});
    // The uncut video is already absolute, so "/s" must not be put before it.
    all = WithAbsoluteFiles(all, QStringLiteral("/s"));
    EXPECT_EQ(all.cutVideo.toStdString(), "/s/a.mkv");
    EXPECT_EQ(all.cutAudio.toStdString(), "/s/a.wav");
    EXPECT_EQ(all.uncutVideo.toStdString(), "/v/b.mkv");
    EXPECT_EQ(all.uncutAudio.toStdString(), "/s/b.wav");
    EXPECT_TRUE(all.help);
    EXPECT_TRUE(all.error.isEmpty());
}

}  // namespace
