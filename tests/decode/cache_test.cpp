#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "decode/index_cache.h"
#include "support/testutil.h"

namespace {

using fw::decode::LoadSideEntry;
using fw::decode::StoreSideEntry;

// An entry beside the index is named by the index's key: it follows the file's size and
// time as the index does, and there is none for a missing file.
TEST(SideEntry, NamedLikeTheIndexEntry)
{
    fwtest::TempDir dir;
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    const std::string media = dir.file("film.mkv");
    fwtest::WriteFile(media, "pictures");
    const std::string index = fw::decode::FfmsIndexCachePath(media);
    const std::string side = fw::decode::SideEntryPath(media, ".fwprint");
    ASSERT_FALSE(index.empty());
    EXPECT_EQ(side.substr(0, side.size() - 8), index.substr(0, index.size() - 8));
    EXPECT_EQ(side.substr(side.size() - 8), ".fwprint");
    EXPECT_EQ(side.rfind(fw::decode::FfmsIndexCacheFolder(), 0), 0u);

    fwtest::WriteFile(media, "more pictures");
    EXPECT_NE(fw::decode::SideEntryPath(media, ".fwprint"), side);
    EXPECT_TRUE(fw::decode::SideEntryPath(dir.file("missing.mkv"), ".fwprint").empty());
}

// What is stored reads back as it was; an entry of another kind, or one damaged anywhere,
// reads as none and leaves the caller's bytes alone.
TEST(SideEntry, StoredBytesReadBackAndDamageIsRefused)
{
    fwtest::TempDir dir;
    const std::string entry = dir.file("sub/entry.fwprint");
    const std::vector<uint8_t> payload = {1, 2, 3, 250, 0, 7};
    StoreSideEntry(entry, "FWPRINT1", payload);
    std::vector<uint8_t> back;
    ASSERT_TRUE(LoadSideEntry(entry, "FWPRINT1", back));
    EXPECT_EQ(back, payload);
    const std::string good = fwtest::ReadFile(entry);
    ASSERT_EQ(good.size(), 8 + payload.size() + 8);

    const std::pair<const char*, std::function<void(std::string&)>> damages[] = {
        {"another tag", [](std::string& e) { e[7] = '2'; }},
        {"a byte flipped", [](std::string& e) { e[10] = char(e[10] ^ 1); }},
        {"the hash flipped", [](std::string& e) { e.back() = char(e.back() ^ 1); }},
        {"truncated", [](std::string& e) { e.resize(e.size() - 1); }},
        {"only the tag", [](std::string& e) { e.resize(8); }},
        {"empty", [](std::string& e) { e.clear(); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        std::string e = good;
        damage(e);
        fwtest::WriteFile(entry, e);
        std::vector<uint8_t> kept = {9};
        EXPECT_FALSE(LoadSideEntry(entry, "FWPRINT1", kept));
        EXPECT_EQ(kept, std::vector<uint8_t>{9});
    }

    std::vector<uint8_t> none;
    EXPECT_FALSE(LoadSideEntry(dir.file("missing"), "FWPRINT1", none));
    EXPECT_FALSE(LoadSideEntry("", "FWPRINT1", none));
    // A tag must be eight characters: nothing is written for another.
    StoreSideEntry(dir.file("short"), "FWP", payload);
    EXPECT_FALSE(fwtest::FileExists(dir.file("short")));
}

}  // namespace
