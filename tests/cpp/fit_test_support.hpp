// Reading the results of fitting routines in tests.
#pragma once

#include <gtest/gtest.h>

#include <limits>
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

// The smallest normal double, the floor of the reduced chi-square in the
// information criteria.
inline constexpr double kDblMin = std::numeric_limits<double>::min();

// The error of a result that must have failed; a value is reported as a test failure
// and read as an InvalidInput "<none>".
template <class T>
fit::FitError fit_error_of(const fit::FitResult<T>& r) {
    if (r) {
        ADD_FAILURE() << "expected an error";
        return fit::FitError::invalid_input("<none>");
    }
    return r.error();
}

// The value of a result that must have succeeded; an error is reported as a test
// failure and read as an empty vector.
inline std::vector<double> fit_value(const fit::FitResult<std::vector<double>>& r) {
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : std::vector<double>{};
}

}  // namespace molvarine::test_support
