// Finite-difference Jacobians of a residual function, with steps that respect the
// parameter bounds.
//
// A residual function is any callable `f(std::span<const double> x)` returning
// `FitResult<std::vector<double>>`; it is called in sequence, each time with a fresh
// copy of the point, and its first error ends the Jacobian unchanged.
//
// The step of parameter j is h = max(|x_j|, 1) * 2^-26 (about the square root of the
// double spacing, which balances truncation against rounding for a central
// difference), shortened to the room left before each bound. Both rooms open: central
// difference over their sum; one closed: one-sided difference.
//
// A structured problem perturbs latent coordinate k of every point at once: the rows of
// a point depend only on its own latent coordinates, so each row's change belongs to
// its own point and a latent dimension costs two evaluations whatever the point count.
#pragma once

#include <cmath>
#include <cstddef>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error.hpp"

namespace molvarine::fit {

inline constexpr double kDifferenceStep = 1.4901161193847656e-8;  // 2^-26

// The number of doubles of an a x b matrix; a product beyond the address space fails
// as an allocation does.
inline std::size_t matrix_size(std::size_t a, std::size_t b) {
    std::size_t size;
    if (__builtin_mul_overflow(a, b, &size)) throw std::bad_alloc();
    return size;
}

// Accepts a non-empty vector of finite values, of the expected length when one is given.
inline FitResult<void> validate_residuals(std::span<const double> residuals,
                                          std::optional<std::size_t> expected_length = std::nullopt) {
    bool valid = !residuals.empty() && (!expected_length || residuals.size() == *expected_length);
    for (std::size_t i = 0; valid && i < residuals.size(); ++i) valid = std::isfinite(residuals[i]);
    if (!valid) return fail(FitError::evaluation_failed("residual evaluation returned an invalid vector"));
    return {};
}

// The room for a difference step on each side of parameter j.
struct StepRooms {
    double forward;
    double backward;
};

inline FitResult<StepRooms> step_rooms(std::span<const double> x, std::span<const double> lower,
                                       std::span<const double> upper, std::size_t j) {
    const double h = std::max(std::fabs(x[j]), 1.0) * kDifferenceStep;
    const double up = upper[j] - x[j];
    const double down = x[j] - lower[j];
    // A room that is not a number counts as a full step.
    const StepRooms rooms{up < h ? up : h, down < h ? down : h};
    if (!(rooms.forward + rooms.backward > 0.0)) {
        return fail(FitError::invalid_input("parameter " + std::to_string(j) + " is fixed by equal bounds"));
    }
    return rooms;
}

// One column before division: the difference of two residual vectors and its step.
struct DifferenceColumn {
    std::vector<double> difference;
    double denominator;
};

template <class F>
FitResult<std::vector<double>> evaluate_checked(F& f, const std::vector<double>& point, std::size_t m) {
    auto r = f(std::span<const double>(point));
    if (!r) return fail(std::move(r.error()));
    if (auto ok = validate_residuals(*r, m); !ok) return fail(std::move(ok.error()));
    return std::move(*r);
}

template <class F>
FitResult<DifferenceColumn> finite_difference_column(std::span<const double> x, std::span<const double> lower,
                                                     std::span<const double> upper, std::span<const double> r,
                                                     std::size_t m, std::size_t j, F&& f) {
    const auto rooms = step_rooms(x, lower, upper, j);
    if (!rooms) return fail(rooms.error());
    const double hp = rooms->forward;
    const double hm = rooms->backward;
    std::vector<double> point(x.begin(), x.end());
    DifferenceColumn column{std::vector<double>(m), 0.0};
    if (hp > 0.0 && hm > 0.0) {
        point[j] = x[j] + hp;
        auto plus = evaluate_checked(f, point, m);
        if (!plus) return fail(std::move(plus.error()));
        point[j] = x[j] - hm;
        auto minus = evaluate_checked(f, point, m);
        if (!minus) return fail(std::move(minus.error()));
        for (std::size_t i = 0; i < m; ++i) column.difference[i] = (*plus)[i] - (*minus)[i];
        column.denominator = hp + hm;
    } else if (hp > 0.0) {
        point[j] = x[j] + hp;
        auto plus = evaluate_checked(f, point, m);
        if (!plus) return fail(std::move(plus.error()));
        for (std::size_t i = 0; i < m; ++i) column.difference[i] = (*plus)[i] - r[i];
        column.denominator = hp;
    } else {
        point[j] = x[j] - hm;
        auto minus = evaluate_checked(f, point, m);
        if (!minus) return fail(std::move(minus.error()));
        for (std::size_t i = 0; i < m; ++i) column.difference[i] = r[i] - (*minus)[i];
        column.denominator = hm;
    }
    return column;
}

// The m x n Jacobian at x (row-major, zeros outside the blocks of a structured
// problem), n being the length of x and r the residuals at x.
template <class F>
FitResult<std::vector<double>> finite_difference_for_layout(std::span<const double> x, std::span<const double> lower,
                                                            std::span<const double> upper, std::span<const double> r,
                                                            std::size_t m, const std::optional<StructuredLayout>& layout,
                                                            F&& f) {
    const std::size_t n = x.size();
    // The latent batches below index rows b*P + p and columns g + k*P + p.
    if (layout && (layout->residual_count() != m || layout->parameter_count() != n)) {
        return fail(FitError::invalid_input("structured layout does not match the residual vector"));
    }
    std::vector<double> jacobian(matrix_size(m, n), 0.0);
    const std::size_t globals = layout ? layout->global_parameter_count : n;
    for (std::size_t j = 0; j < globals; ++j) {
        auto column = finite_difference_column(x, lower, upper, r, m, j, f);
        if (!column) return fail(std::move(column.error()));
        for (std::size_t i = 0; i < m; ++i) jacobian[i * n + j] = column->difference[i] / column->denominator;
    }
    if (!layout) return jacobian;

    const std::size_t g = layout->global_parameter_count;
    const std::size_t points = layout->point_count;
    const std::size_t latent = layout->latent_coordinate_count;
    std::vector<double> denominators(points);
    for (std::size_t k = 0; k < latent; ++k) {
        std::vector<double> plus_point(x.begin(), x.end());
        std::vector<double> minus_point(x.begin(), x.end());
        for (std::size_t p = 0; p < points; ++p) {
            const std::size_t q = g + k * points + p;
            const auto rooms = step_rooms(x, lower, upper, q);
            if (!rooms) return fail(rooms.error());
            denominators[p] = rooms->forward + rooms->backward;
            plus_point[q] += rooms->forward;
            minus_point[q] -= rooms->backward;
        }
        // Both sides are evaluated before either is checked.
        auto plus = f(std::span<const double>(plus_point));
        if (!plus) return fail(std::move(plus.error()));
        auto minus = f(std::span<const double>(minus_point));
        if (!minus) return fail(std::move(minus.error()));
        if (auto ok = validate_residuals(*plus, m); !ok) return fail(std::move(ok.error()));
        if (auto ok = validate_residuals(*minus, m); !ok) return fail(std::move(ok.error()));
        for (std::size_t p = 0; p < points; ++p) {
            const std::size_t q = g + k * points + p;
            for (std::size_t b = 0; b <= latent; ++b) {
                const std::size_t row = b * points + p;
                jacobian[row * n + q] = ((*plus)[row] - (*minus)[row]) / denominators[p];
            }
        }
    }
    return jacobian;
}

}  // namespace molvarine::fit
