// Reading the results of fitting routines in tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fit/error.hpp"

namespace molvarine::test_support {

// The message of an InvalidInput error, "<value>" for a success and "<other kind>"
// for another error kind, so that one table column holds every expected outcome.
template <class T>
std::string invalid_input_message(const fit::FitResult<T>& r) {
    if (r) return "<value>";
    if (r.error().kind() != fit::FitError::Kind::InvalidInput) return "<other kind>";
    return r.error().message();
}

// The value of a result that must have succeeded; an error is reported as a test
// failure and read as an empty vector.
inline std::vector<double> fit_value(const fit::FitResult<std::vector<double>>& r) {
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : std::vector<double>{};
}

// The same doubles to the bit (NaN payloads and the sign of zero included).
inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace molvarine::test_support
