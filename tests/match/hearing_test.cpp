// How the sound's verdict moves a proposed entry's confidence.
#include <gtest/gtest.h>

#include "match/hearing.h"

namespace {

using fw::match::WitnessVerdict;

TEST(Hearing, TheVerdictRaisesOrLowersTheConfidence)
{
    struct Case {
        WitnessVerdict::Kind kind;
        double pictures, sound, expected;
    };
    const Case cases[] = {
        {WitnessVerdict::Agrees, 0.60, 0.80, 0.76},     // the header's worked examples
        {WitnessVerdict::Disagrees, 0.90, 0.80, 0.09},
        {WitnessVerdict::CannotTell, 0.42, 0.00, 0.42}, // nothing heard: the pictures' word stands
        {WitnessVerdict::Agrees, 0.00, 1.00, 0.50},     // sound alone never makes an entry sure
        {WitnessVerdict::Agrees, 1.00, 0.30, 1.00},
        {WitnessVerdict::Disagrees, 1.00, 0.00, 0.50},  // even a faint disagreement halves it
        {WitnessVerdict::Disagrees, 0.30, 1.00, 0.00},
    };
    for (const Case& c : cases) {
        WitnessVerdict v;
        v.kind = c.kind;
        v.confidence = c.sound;
        EXPECT_DOUBLE_EQ(fw::match::WithWitness(c.pictures, v), c.expected)
            << int(c.kind) << " " << c.pictures << " " << c.sound;
    }
}

}  // namespace
