// The atomic writer against what may stand at its target: a regular file (or a link to
// one) is replaced, a folder is refused as before, and a FIFO, or a link to one, is never
// replaced by a file (as a device such as /dev/null would be).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/atomicfile.h"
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

}  // namespace
