// Media the application's tests share: the demo pair, made once per run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/sharedmedia.h"
#include "support/testutil.h"

namespace fwtest {

// The folder holding the demo pair: cut.mkv, cut.wav, uncut.mkv, uncut.wav, cuts.fwc.
inline std::string DemoPair()
{
    return SharedMedia("demo", [](const std::string& path) {
        std::string out, err;
        ASSERT_EQ(RunProgram({FW_DEMO_PROGRAM, "pair", path}, &out, &err), 0) << err;
    });
}

}  // namespace fwtest
