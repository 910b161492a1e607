// Media the application's tests share: the demo pair, made once per run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/demomedia.h"
#include "support/testutil.h"

namespace fwtest {

// The folder holding the demo pair: cut.mkv, cut.wav, uncut.mkv, uncut.wav, cuts.fwc.
inline std::string DemoPair()
{
    return SharedDemoPair() + "/pair";
}

}  // namespace fwtest
