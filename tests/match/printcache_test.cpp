/*
 * Checks in memory that prints survive serializing and parsing. One small sample is serialized
 * once and must parse back equal; a table of damages then alters a fresh copy of those bytes, of
 * the expected video, or of both, and the parser must refuse each. The table writes at fixed byte
 * offsets, so a change of the serialized layout has to be followed here too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "match/printcache.h"

namespace {

using fw::match::ParsePrintCache;
using fw::match::SerializePrintCache;
using fw::match::VideoPrints;

VideoPrints TwoPictures()
{
    VideoPrints vp;
    vp.width = 720;
    vp.height = 576;
    vp.fpsNum = 25;
    vp.fpsDen = 1;
    vp.area = {2, 72, 718, 504};
    // Picture 0 stays as resize leaves it and only picture 1 is filled, so the two records differ
    // and a swap or a shift between them shows.
    vp.frames.resize(2);
    // Every byte of the hash differs, as do both of 513 (0x0201), so reordered or dropped bytes
    // change the value.
    vp.frames[1].hash = 0xfedcba9876543210ull;
    vp.frames[1].spread16 = 513;
    vp.frames[1].mean = 77;
    vp.frames[1].blank = 0;
    for (int c = 0; c < fw::match::kStoredCells; ++c) vp.frames[1].cells[c] = uint8_t(c * 3);
    return vp;
}

// The owner's bytes read back as written, for the video they describe; bytes of another
// layout, cut short or lengthened, or of another video leave the caller's prints alone.
TEST(PrintCache, OwnerBytesReadBackOnlyForTheirVideo)
{
    const VideoPrints vp = TwoPictures();
    const std::vector<uint8_t> good = SerializePrintCache(vp);
    VideoPrints back;
    // Fatal on purpose: if the good bytes were refused, the refusals below would prove nothing.
    ASSERT_TRUE(ParsePrintCache(good.data(), good.size(), vp, back));
    EXPECT_EQ(back.width, vp.width);
    EXPECT_EQ(back.fpsNum, vp.fpsNum);
    EXPECT_EQ(back.area, vp.area);
    EXPECT_EQ(back.frames, vp.frames);

    // Captured by value, because offset and value are gone once field returns.
    auto field = [](size_t offset, uint32_t value) {
        return [=](std::vector<uint8_t>& b, VideoPrints&) { std::memcpy(b.data() + offset, &value, 4); };
    };
    // Offsets: version 0, width 4, height 8, rate 12 and 16, frames 20, area 24, record size 40.
    const std::pair<const char*, std::function<void(std::vector<uint8_t>&, VideoPrints&)>> damages[] = {
        {"another layout", field(0, 1)},
        {"another record size", field(40, 187)},
        {"no frames", [](std::vector<uint8_t>& b, VideoPrints& e) {
             // Count, records and expected video all agree on zero frames (44 bytes is the header
             // alone), so no mismatch between them can explain the refusal.
             std::memset(b.data() + 20, 0, 4);
             b.resize(44);
             e.frames.clear();
         }},
        {"a negative frame count", field(20, uint32_t(-2))},
        {"more frames than records", field(20, 3)},
        {"a rate with the denominator 0", [](std::vector<uint8_t>& b, VideoPrints& e) { std::memset(b.data() + 16, 0, 4); e.fpsDen = 0; }},
        {"a byte more", [](std::vector<uint8_t>& b, VideoPrints&) { b.push_back(0); }},
        {"a byte less", [](std::vector<uint8_t>& b, VideoPrints&) { b.pop_back(); }},
        {"only the header", [](std::vector<uint8_t>& b, VideoPrints&) { b.resize(44); }},
        {"cut inside the header", [](std::vector<uint8_t>& b, VideoPrints&) { b.resize(30); }},
        {"nothing", [](std::vector<uint8_t>& b, VideoPrints&) { b.clear(); }},
        {"a wider video", [](std::vector<uint8_t>&, VideoPrints& e) { ++e.width; }},
        {"a taller video", [](std::vector<uint8_t>&, VideoPrints& e) { ++e.height; }},
        {"another rate", [](std::vector<uint8_t>&, VideoPrints& e) { e.fpsDen = 2; }},
        {"a longer video", [](std::vector<uint8_t>&, VideoPrints& e) { e.frames.resize(3); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = good;
        VideoPrints expect = vp;
        damage(bytes, expect);
        VideoPrints kept;
        // A marker no real video has: still -1 afterwards means the refused parse did not write
        // the width.
        kept.width = -1;
        EXPECT_FALSE(ParsePrintCache(bytes.data(), bytes.size(), expect, kept));
        EXPECT_EQ(kept.width, -1);
        EXPECT_TRUE(kept.frames.empty());
    }
}

}  // namespace
