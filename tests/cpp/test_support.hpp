// Scaffolding shared by the native tests: reading results, special doubles, finite
// differences, table runners, a view of any isothermal model and a stub isotherm.
// Only what several test files would otherwise write again in the same words lives
// here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"
#include "root.hpp"

namespace molvarine::test_support {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kSubnormal = std::numeric_limits<double>::denorm_min();
inline constexpr double kEps = 2.220446049250313e-16;  // 2^-52, the spacing of doubles at 1

// The reasons of the most common parameter and state errors, typed here rather than
// taken from the library so that a changed text is caught.
inline constexpr const char* kPositiveFinite = "must be positive and finite";
inline constexpr const char* kFinite = "must be finite";
inline constexpr const char* kNotNegative = "must not be negative";

// The same double to the bit (NaNs of one payload alike, 0 and -0 not).
inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Two results alike: the same double to the bit, or the same error.
inline ::testing::AssertionResult same_result(const Result<double>& a, const Result<double>& b) {
    if (a.has_value() != b.has_value()) return ::testing::AssertionFailure() << "one failed, one did not";
    if (!a) {
        if (a.error() == b.error()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << a.error() << " vs " << b.error();
    }
    if (same_bits(*a, *b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << *a << " vs " << *b;
}

// The value of a result that must have succeeded; an error is reported as a test
// failure and read as NaN, so the checks that follow fail too instead of crashing.
inline double value(const Result<double>& r) {
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : kNaN;
}

// Thrown by `built` when there is no value to return: the test fails there (GoogleTest
// reports the exception) instead of reading an error as a value.
struct MissingValue {};

// The value of a result of any type that must have succeeded (a builder's model, a
// record of terms). An error is reported as a test failure and ends the test.
template <class T>
T built(const Result<T>& r) {
    if (!r.has_value()) {
        ADD_FAILURE() << "expected a value, got " << r.error();
        throw MissingValue{};
    }
    return *r;
}

// The error of a result that must have failed; a value is reported as a test failure
// instead of being read as an error.
template <class T>
error::EosError error_of(const Result<T>& r) {
    if (r.has_value()) {
        ADD_FAILURE() << "expected an error, got a value";
        return error::EosError::invalid_state("<no error>", "<a value was returned>");
    }
    return r.error();
}

// Rows of check-order tables: the expected error, or success where none is given.
template <class T>
void expect_outcome(const Result<T>& r, const std::optional<error::EosError>& expected) {
    if (expected) {
        EXPECT_EQ(error_of(r), *expected);
    } else {
        EXPECT_TRUE(r.has_value());
    }
}

// A builder's result with the model dropped, so that builders of different models
// fit in one table of outcomes.
template <class T>
Result<int> outcome(const Result<T>& r) {
    if (!r) return fail(r.error());
    return 0;
}

// A row of a builder's check table: the argument at `field` of the default arguments
// replaced by `value`, and the parameter error expected (`name` nullptr: accepted).
struct FieldCase {
    int field;
    double value;
    const char* name;
    const char* reason;
};

// Every row of a table against `build`, called with a default-constructed `Params`
// (an aggregate whose array `v` holds the arguments) changed in one field.
template <class Params, class Build, std::size_t N>
void expect_field_checks(Build build, const FieldCase (&cases)[N]) {
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "field " << c.field << " = " << c.value);
        Params p;
        p.v[c.field] = c.value;
        const auto m = build(p);
        if (c.name == nullptr) {
            EXPECT_TRUE(m.has_value());
        } else {
            EXPECT_EQ(error_of(m), error::EosError::invalid_parameter(c.name, c.reason));
        }
    }
}

// Five-point central difference of f at x, error O(h^4).
template <class F>
double derivative(F f, double x, double h) {
    return (-f(x + 2 * h) + 8 * f(x + h) - 8 * f(x - h) + f(x - 2 * h)) / (12 * h);
}

// K = -V dP/dV by a central difference of relative step 1e-5.
template <class Model>
double numerical_bulk_modulus(const Model& m, double v) {
    const double h = 1e-5 * v;
    return -v * (value(m.pressure(v + h)) - value(m.pressure(v - h))) / (2.0 * h);
}

// dK/dP at V0 as a ratio of central differences of relative step 1e-4.
template <class Model>
double numerical_k0_prime(const Model& m) {
    const double h = 1e-4 * m.v0;
    const double dk = value(m.bulk_modulus(m.v0 + h)) - value(m.bulk_modulus(m.v0 - h));
    const double dp = value(m.pressure(m.v0 + h)) - value(m.pressure(m.v0 - h));
    return dk / dp;
}

// Any isothermal model seen through its pressure, bulk modulus and inversion, so that
// one table drives every generic check of a family. The inversion is the volume
// solver and P(V0) = p0 = 0, unless the caller sets a closed form and its own p0.
struct AnyModel {
    std::string label;
    double v0, k0, p0;
    std::function<Result<double>(double)> p, k, volume;

    Result<double> pressure(double v) const { return p(v); }
    Result<double> bulk_modulus(double v) const { return k(v); }
    double reference_volume() const { return v0; }
};

template <class Model>
AnyModel any(std::string label, const Result<Model>& built) {
    EXPECT_TRUE(built.has_value()) << label;
    const Model m = *built;
    return {std::move(label),
            m.v0,
            m.k0,
            0.0,
            [m](double v) { return m.pressure(v); },
            [m](double v) { return m.bulk_modulus(v); },
            [m](double p) { return root::solve_volume(m, p); }};
}

// K = -V dP/dV against a central difference of the pressure at each ratio V / V0, and
// V(P(V)) = V through each model's inversion at the ratios up to `round_trip_up_to`.
inline void expect_bulk_modulus_and_round_trips(const std::vector<AnyModel>& models,
                                               std::initializer_list<double> ratios, double round_trip_up_to = kInf) {
    for (const AnyModel& m : models) {
        for (double ratio : ratios) {
            SCOPED_TRACE(::testing::Message() << m.label << " V/V0 " << ratio);
            const double v = ratio * m.v0;
            const double fd = numerical_bulk_modulus(m, v);
            const double k = value(m.bulk_modulus(v));
            EXPECT_NEAR(k, fd, 1e-7 * std::max(std::fabs(k), m.k0));
            if (ratio > round_trip_up_to) continue;
            const double p = value(m.pressure(v));
            EXPECT_NEAR(value(m.volume(p)), v, 1e-10 * v);
        }
    }
}

// A model's pressure and bulk modulus at a volume, computed independently of the
// library (high-precision values of the textbook forms).
struct ReferencePoint {
    AnyModel m;
    double v, p, k;
};

// Every reference point to 1e-13 relative.
template <std::size_t N>
void expect_reference_points(const ReferencePoint (&points)[N]) {
    for (const ReferencePoint& c : points) {
        SCOPED_TRACE(::testing::Message() << c.m.label << " V " << c.v);
        EXPECT_NEAR(value(c.m.pressure(c.v)), c.p, 1e-13 * std::fabs(c.p));
        EXPECT_NEAR(value(c.m.bulk_modulus(c.v)), c.k, 1e-13 * c.k);
    }
}

// A reference isotherm with constant bulk modulus, P = K0 ln(V0 / V), K = K0: smooth and
// defined at every positive volume, so the thermal part alone decides every result.
struct LogIsotherm {
    double v0 = 11.248;
    double k0 = 160.0;
    Result<double> pressure(double v) const {
        if (!is_positive_finite(v)) {
            return fail(error::EosError::invalid_state("volume", "must be positive and finite"));
        }
        return k0 * std::log(v0 / v);
    }
    Result<double> bulk_modulus(double v) const {
        if (!is_positive_finite(v)) {
            return fail(error::EosError::invalid_state("volume", "must be positive and finite"));
        }
        return k0;
    }
    double reference_volume() const { return v0; }
};

}  // namespace molvarine::test_support
