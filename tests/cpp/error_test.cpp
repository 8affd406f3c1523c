/*
 * Checks EosError: the fixed numbers of its kinds, the text each factory's error prints, and
 * equality by text content. It also checks the `is_positive_finite` and `is_finite` predicates at
 * the edges of the double range.
 */
#include <gtest/gtest.h>

#include "error.hpp"

namespace {

using molvarine::error::EosError;
using Kind = EosError::Kind;

// A reordering of the Kind enumerators would change these numbers and fail here.
TEST(EosError, KindsKeepTheirDeclaredNumbers) {
    EXPECT_EQ(static_cast<int>(Kind::InvalidParameter), 0);
    EXPECT_EQ(static_cast<int>(Kind::InvalidState), 1);
    EXPECT_EQ(static_cast<int>(Kind::OutsideInvertibleRange), 2);
    EXPECT_EQ(static_cast<int>(Kind::BracketingFailed), 3);
    EXPECT_EQ(static_cast<int>(Kind::ConvergenceFailed), 4);
    EXPECT_EQ(static_cast<int>(Kind::NonFiniteResult), 5);
}

TEST(EosError, DisplayTexts) {
    struct Case {
        EosError error;
        const char* text;
    };
    // Parameter and state errors put the given name and reason into their text; the other four
    // kinds print fixed text.
    const Case cases[] = {
        {EosError::invalid_parameter("K0", "must be positive and finite"),
         "invalid parameter K0: must be positive and finite"},
        {EosError::invalid_state("volume", "must not exceed V0 on a compression Hugoniot"),
         "invalid state variable volume: must not exceed V0 on a compression Hugoniot"},
        {EosError::outside_invertible_range(), "state is outside the model's invertible range"},
        {EosError::bracketing_failed(), "failed to bracket a root"},
        {EosError::convergence_failed(), "numerical solver failed to converge"},
        {EosError::non_finite_result(), "model returned a non-finite result"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(EosError, ComparesTextsByContent) {
    char name[] = "V0";  // same text, different address from the literal
    // Equality must compare the name and reason as text, not as pointers; the second check shows
    // the kind takes part too.
    EXPECT_EQ(EosError::invalid_parameter(name, "must be finite"),
              EosError::invalid_parameter("V0", "must be finite"));
    EXPECT_FALSE(EosError::invalid_parameter("V0", "must be finite") ==
                 EosError::invalid_state("V0", "must be finite"));
}

TEST(NumericTests, PositiveFiniteAcceptsSubnormalsOnly) {
    // 5e-324 is the smallest positive subnormal double; zero of either sign, negatives, infinities
    // and NaN are rejected.
    EXPECT_TRUE(molvarine::is_positive_finite(5e-324));
    for (double x : {0.0, -0.0, -1.0, double(INFINITY), -double(INFINITY), double(NAN)}) {
        EXPECT_FALSE(molvarine::is_positive_finite(x)) << x;
    }
    // Negative zero counts as finite, though `is_positive_finite` rejects it.
    EXPECT_TRUE(molvarine::is_finite(-0.0));
    EXPECT_FALSE(molvarine::is_finite(NAN));
}

}  // namespace
