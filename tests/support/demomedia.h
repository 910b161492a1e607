// The demo pair (framewright-demo pair: a cut and an uncut version with their WAV tracks
// and the true cut list), made once per test run with SharedMedia. Read-only for tests:
// write outputs into a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/sharedmedia.h"
#include "support/testutil.h"

namespace fwtest {

// The shared folder: "pair/" holds the generator's files, "stdout.txt" what it printed.
// Fails the current test when the generator fails.
inline std::string SharedDemoPair()
{
    return SharedMedia("demo-pair", [](const std::string& path) {
        std::filesystem::create_directories(path);
        std::string out, err;
        const int rc = RunProgram({FW_DEMO_PROGRAM, "pair", path + "/pair"}, &out, &err);
        ASSERT_EQ(rc, 0) << err;
        WriteFile(path + "/stdout.txt", out);
    });
}

// A file of the pair: SharedDemoPair() + "/pair/" + name.
inline std::string DemoPairFile(const std::string& name) { return SharedDemoPair() + "/pair/" + name; }

}  // namespace fwtest
