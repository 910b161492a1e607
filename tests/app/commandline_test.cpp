#include <gtest/gtest.h>

#include "app/commandline.h"

namespace {

TEST(CommandLine, FillsTheSlotsOrSaysWhatIsWrong)
{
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
        const std::string where = c.args.join(' ').toStdString();
        EXPECT_EQ(cl.error.toStdString(), c.error) << where;
        EXPECT_EQ(cl.cutVideo.toStdString(), c.cutVideo) << where;
        EXPECT_EQ(cl.cutAudio.toStdString(), c.cutAudio) << where;
        EXPECT_EQ(cl.uncutVideo.toStdString(), c.uncutVideo) << where;
        EXPECT_EQ(cl.uncutAudio.toStdString(), c.uncutAudio) << where;
    }
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
}

}  // namespace
