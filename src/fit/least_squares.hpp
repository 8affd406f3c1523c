// Bounded, robust nonlinear least squares by Levenberg–Marquardt.
//
//   template <class F>
//   FitResult<SolverResult> least_squares_internal(std::span<const double> initial,
//                                                  std::span<const double> lower,
//                                                  std::span<const double> upper,
//                                                  const LeastSquaresOptions& options,
//                                                  const std::optional<StructuredLayout>& layout,
//                                                  F&& residuals);
//
// `residuals` is called as `residuals(std::span<const double> x)` and returns
// `FitResult<std::vector<double>>`; its first error ends the run and is returned as it
// is. With a layout the caller guarantees n = g + L*P; the engine checks the residual
// count (L+1)*P against the first evaluation.
//
// Minimises the robust cost (loss.hpp: sum r_i^2 / 2 under the linear loss, C^2/2 *
// sum rho((r_i / C)^2) otherwise) over the box [lower, upper]. Each iteration
// forms a finite-difference Jacobian at x, the robustly reweighted normal equations and
// the projected gradient, then tries up to 24 damped steps, clamped into the box, until
// one strictly lowers the cost. The damping falls by 0.3 after an accepted step and
// rises tenfold after a rejected one, or after a solve that fails or gives a step or a
// trial point that is not finite. `nfev` counts the first evaluation and one per trial
// point or probe of the success check (the budget); Jacobian evaluations are neither
// counted nor budgeted.
//
// Parameters pinned at a bound: a parameter on its bound whose gradient pushes it out
// of the box (the components the projected gradient passes over) is held out of every
// step of that iteration. Solving for it as well and clamping it back afterwards would
// leave the other components computed as if it had moved, a step that mostly goes
// uphill; held, it stays exactly where it is and the others take the step of the
// reduced problem. With no parameter pinned the equations are used as formed.
//
// Stopping: the projected gradient within gtol (status 1); after an accepted step, the
// cost change within ftol * max(cost, 1) (2), the step within xtol * (xtol + |x|) (3),
// or both (4); when no step was acceptable, the smallest step solved within the step
// test (3). These tests only nominate a success: each can pass far from a minimum (a
// heavily damped step changes the cost little anywhere; a cost below 1 is judged on an
// absolute change; the step threshold is set by the largest parameter, a modulus in
// Pa, and stops the small ones early). A nominee is a success only where the cost is
// finite and either 0 (no cost is lower) or the undamped Gauss-Newton model at x, over
// the unpinned parameters, predicts a decrease within ftol * cost or within what
// rounding the parameters to their last bit leaves of the cost (a zero-residual
// minimum), or that model's step rounds back onto x. Decrease and step come from one
// QR factorisation of the weighted Jacobian (gauss_newton.hpp), so they keep their
// digits where J^T W J has none, and no verdict depends on the residuals' units. When
// no step lowered the cost (the rejection path), the model's full step may lie along a
// direction the data barely fix (a redundant parameter, a nearly rank-deficient
// Jacobian: a step 1e4 times |x| long or more, for a decrease of a few percent);
// there the nominee is also a success when the model cannot lower the cost by more
// than ftol * cost anywhere within 100 step-test radii of x, which the gradient bounds
// to first order, and the cost does not follow the model along its step (one probe,
// where the model predicts a decrease of ftol * cost: the cost must fall by less than
// a quarter of that). Along a direction the data do not fix, the model is the finite
// differences' noise; in a valley too slow for the damped normal equations, it is
// right, and the probe shows it. A nominee refused after an accepted step or at the
// gradient test goes on from the Jacobian the check formed (the next iteration's: no
// evaluation is spent); one refused when no step was acceptable ends the run with
// status 0 ("no acceptable step"): x is then no minimum, or one the check cannot tell
// from a valley too slow for the method to descend. A run that stops without
// converging is a result with status 0, not an error; its Jacobian and optimality
// are always those of the returned x.
//
// Non-finite values: a trial point with a component that is not finite (a finite step
// that overflows x) is a failed solve, like a step that is not finite, and is never
// handed to the residual function.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "covariance.hpp"
#include "error.hpp"
#include "finite_difference.hpp"
#include "gauss_newton.hpp"
#include "loss.hpp"
#include "normal_equations.hpp"

namespace molvarine::fit {

inline constexpr double kInitialDamping = 1e-3;
inline constexpr double kDampingDecrease = 0.3;
inline constexpr double kDampingIncrease = 10.0;
inline constexpr double kSmallestDamping = 1e-15;
inline constexpr double kLargestRejectDamping = 1e30;
inline constexpr int kStepAttempts = 24;
inline constexpr std::size_t kEvaluationsPerParameter = 100;
// The radius, in step-test radii, within which a point where no step lowers the cost
// must show no decrease of the model either.
inline constexpr double kNearbyRadius = 100.0;
// The share of the model's predicted decrease that, realised by the cost, shows the
// model right along its step (the usual trust-region threshold).
inline constexpr double kModelFollowed = 0.25;

// The checks of a problem before any evaluation, in this order: lengths, each
// parameter's start and bounds, f_scale, the budget, the tolerances.
inline FitResult<void> validate_problem(std::span<const double> initial, std::span<const double> lower,
                                        std::span<const double> upper, const LeastSquaresOptions& options) {
    const std::size_t n = initial.size();
    if (n == 0 || lower.size() != n || upper.size() != n) {
        return fail(FitError::invalid_input("initial values and bounds must have the same non-zero length"));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double x = initial[i];
        const bool valid = std::isfinite(x) && !std::isnan(lower[i]) && !std::isnan(upper[i]) && lower[i] <= x &&
                           x <= upper[i] && lower[i] < upper[i];
        if (!valid) {
            return fail(FitError::invalid_input("invalid initial value or bounds at parameter " + std::to_string(i)));
        }
    }
    if (!is_positive_finite(options.f_scale)) {
        return fail(FitError::invalid_input("f_scale must be positive and finite"));
    }
    // A robust cost carries C^2: a scale whose square leaves the normal doubles would
    // make every cost 0, infinite or NaN. The linear loss does not use the scale.
    if (options.loss != Loss::Linear && !usable_robust_scale(options.f_scale)) {
        return fail(FitError::invalid_input(
            "f_scale of a robust loss must lie between about 1.5e-154 and 1.3e154, so that its square, which "
            "scales the cost, is a normal, finite double"));
    }
    if (options.max_evaluations && *options.max_evaluations == 0) {
        return fail(FitError::invalid_input("max_evaluations must be positive"));
    }
    for (double tol : {options.ftol, options.gtol, options.xtol}) {
        if (!is_positive_finite(tol)) return fail(FitError::invalid_input("solver tolerances must be positive and finite"));
    }
    return {};
}

// sqrt(sum ((a_i - b_i) / max(|b_i|, 1))^2) over the common length: the step from b to
// a relative to b's magnitude.
inline double scaled_norm_difference(std::span<const double> a, std::span<const double> b) {
    const std::size_t count = std::min(a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double d = (a[i] - b[i]) / std::max(std::fabs(b[i]), 1.0);
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Whether the descent direction -g of a parameter at x leaves the box [lower, upper]:
// the parameter sits on a bound and the cost falls beyond it.
inline bool pushed_out_of_box(double g, double x, double lower, double upper) {
    return (g > 0.0 && x <= lower) || (g < 0.0 && x >= upper);
}

// The largest |g_i| over the components whose descent direction -g_i stays in the box;
// a component that is not a number is passed over.
inline double projected_gradient_norm(std::span<const double> gradient, std::span<const double> x,
                                      std::span<const double> lower, std::span<const double> upper) {
    double largest = 0.0;
    for (std::size_t i = 0; i < gradient.size(); ++i) {
        const double g = gradient[i];
        const double c = pushed_out_of_box(g, x[i], lower[i], upper[i]) ? 0.0 : std::fabs(g);
        if (c > largest) largest = c;
    }
    return largest;
}

// The parameters pinned at a bound: those whose descent direction leaves the box,
// exactly the components the projected gradient passes over.
inline std::vector<std::size_t> pinned_at_bounds(std::span<const double> gradient, std::span<const double> x,
                                                 std::span<const double> lower, std::span<const double> upper) {
    std::vector<std::size_t> pinned;
    for (std::size_t i = 0; i < gradient.size(); ++i) {
        if (pushed_out_of_box(gradient[i], x[i], lower[i], upper[i])) pinned.push_back(i);
    }
    return pinned;
}

namespace detail {

inline double euclidean_norm(std::span<const double> x) {
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum);
}

inline double euclidean_distance(std::span<const double> a, std::span<const double> b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

}  // namespace detail

// The step-size test: |step| <= xtol (xtol + |x|), both in the parameters' own units.
// (A step measured relative to each component, against a threshold that grows with
// |x|, would pass at the first step once |x| reaches about 1/xtol: a bulk modulus in
// pascals would stop any fit after one step, far from the optimum.)
inline bool step_is_small(double step_length, std::span<const double> x, double xtol) {
    return step_length <= xtol * (xtol + detail::euclidean_norm(x));
}

// 1/2 sum_i w_i (eps sum_j |J_ij x_j|)^2: the cost that rounding each parameter to
// its last bit can leave in the linearised residuals. A predicted decrease below it is
// no decrease the parameters can realise: a zero-residual minimum reached to
// rounding. Quadratic in the residuals, like the cost, and set by x alone (a floor
// relative to the starting cost would let a start 1e10 times too costly confirm any
// point whose cost has fallen by that much). A resolution beyond the range of doubles
// is none: 0, so that it confirms nothing.
inline double cost_resolution(std::span<const double> jacobian, std::span<const double> weights,
                              std::span<const double> x) {
    const std::size_t n = x.size();
    double sum = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const double* row = jacobian.data() + i * n;
        double change = 0.0;
        for (std::size_t j = 0; j < n; ++j) change += std::fabs(row[j] * x[j]);
        const double e = kMachineEpsilon * change;
        sum += weights[i] * e * e;
    }
    return std::isfinite(sum) ? 0.5 * sum : 0.0;
}

// Whether the step rounds back onto x in every component: x is then a minimum of the
// model to the resolution of its parameters.
inline bool step_rounds_onto(std::span<const double> x, std::span<const double> step) {
    if (step.size() != x.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] + step[i] != x[i]) return false;
    }
    return true;
}

// a * b <= c * d for non-negative a, b, c, d, with no product overflowing or
// underflowing on the way (a gradient of 1e-300 is not 0); false when a or b is not
// finite.
inline bool product_at_most(double a, double b, double c, double d) {
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    if (a == 0.0 || b == 0.0) return true;
    if (c == 0.0 || d == 0.0) return false;
    if (!std::isfinite(c) || !std::isfinite(d)) return true;
    int ea = 0, eb = 0, ec = 0, ed = 0;
    const double left = std::frexp(a, &ea) * std::frexp(b, &eb);  // in [1/4, 1)
    const double right = std::frexp(c, &ec) * std::frexp(d, &ed);
    return std::ldexp(left, (ea + eb) - (ec + ed)) <= right;
}

// Whether the model can lower the cost by more than ftol * cost nowhere within
// 100 xtol (xtol + |x|) of x, two decades beyond the step test's own radius: its
// decrease along any step p is at most |g| |p| (g the gradient over the free
// parameters), so |g| times that radius bounds it. The gradient and the cost are both
// quadratic in the residuals: their units cancel.
inline bool no_decrease_nearby(std::span<const double> gradient, std::span<const double> x, double cost,
                               const LeastSquaresOptions& options) {
    const double radius = kNearbyRadius * options.xtol * (options.xtol + detail::euclidean_norm(x));
    const double gradient_norm = detail::column_norms(gradient, gradient.size(), 1)[0];
    return product_at_most(gradient_norm, radius, options.ftol, cost);
}

// The decrease that the Gauss-Newton model 1/2 || W^1/2 (r + J p) ||^2 predicts for the
// step p = to - x: -g^T p - 1/2 || W^1/2 J p ||^2, g = J^T W r.
inline double model_decrease(std::span<const double> jacobian, std::span<const double> weights,
                             std::span<const double> gradient, std::span<const double> x,
                             std::span<const double> to) {
    const std::size_t n = x.size();
    std::vector<double> p(n);
    double slope = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        p[j] = to[j] - x[j];
        slope += gradient[j] * p[j];
    }
    double curvature = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const double* row = jacobian.data() + i * n;
        double jp = 0.0;
        for (std::size_t j = 0; j < n; ++j) jp += row[j] * p[j];
        curvature += weights[i] * jp * jp;
    }
    return -slope - 0.5 * curvature;
}

template <class F>
FitResult<SolverResult> least_squares_internal(std::span<const double> initial, std::span<const double> lower,
                                               std::span<const double> upper, const LeastSquaresOptions& options,
                                               const std::optional<StructuredLayout>& layout, F&& residuals) {
    if (auto ok = validate_problem(initial, lower, upper, options); !ok) return fail(std::move(ok.error()));
    const std::size_t n = initial.size();
    const Loss loss = options.loss;
    const double f_scale = options.f_scale;

    SolverResult result;
    std::vector<double> x(initial.begin(), initial.end());
    auto first = residuals(std::span<const double>(x));
    if (!first) return fail(std::move(first.error()));
    std::vector<double> r = std::move(*first);
    if (auto ok = validate_residuals(r); !ok) return fail(std::move(ok.error()));
    const std::size_t m = r.size();
    if (layout && layout->residual_count() != m) {
        return fail(FitError::invalid_input("structured layout does not match the residual vector"));
    }

    double cost = robust_cost(r, loss, f_scale);
    double damping = kInitialDamping;
    const std::size_t budget = options.max_evaluations.value_or(kEvaluationsPerParameter * std::max<std::size_t>(n, 1));
    std::size_t nfev = 1;
    std::size_t njev = 0;

    // The linearisation at the current x: Jacobian, robust weights, the parameters
    // pinned at a bound and the normal equations with those held. `equations` is empty
    // while x has moved past the stored Jacobian.
    std::vector<double> jacobian;
    std::vector<double> weights;
    std::vector<std::size_t> pinned;
    std::optional<NormalEquations> equations;
    double optimality = 0.0;
    // The Gauss-Newton model at this linearisation, once a check has formed it: the
    // check refused it then (it would refuse again).
    std::optional<GaussNewtonModel> model;
    // Finish forms the Jacobian again for a success nominated at the gradient test or
    // on the rejection path (the Jacobian in hand is then the iteration's own); after
    // an accepted step the check has already formed it at the final x.
    bool reform_at_finish = false;

    auto set_status = [&](std::int32_t status, const char* message) {
        result.status = status;
        result.message = message;
        result.success = status >= 1 && status <= 4;
    };

    auto linearise = [&]() -> FitResult<void> {
        auto j = finite_difference_for_layout(x, lower, upper, r, m, layout, residuals);
        if (!j) return fail(std::move(j.error()));
        jacobian = std::move(*j);
        weights = robust_weights(r, loss, f_scale);
        NormalEquations eq = normal_equations_for_layout(jacobian, r, weights, m, n, layout);
        optimality = projected_gradient_norm(eq.gradient, x, lower, upper);
        ++njev;
        // A parameter pinned at a bound takes no part in the steps from here.
        pinned = pinned_at_bounds(eq.gradient, x, lower, upper);
        hold_fixed(eq, pinned);
        equations = std::move(eq);
        model.reset();
        return {};
    };

    // Whether a nominee is a success (see Stopping above): a cost of 0, or the model's
    // decrease within ftol of the cost or below the cost's resolution, or its step
    // rounding onto x. All thresholds and the decrease are quadratic in the residuals,
    // so no verdict depends on their units.
    auto confirmed = [&]() -> bool {
        if (!std::isfinite(cost)) return false;
        if (cost == 0.0) return true;
        if (model) return false;
        model = gauss_newton_model(jacobian, r, weights, m, n, pinned, layout);
        return model->decrease <= options.ftol * cost || model->decrease <= cost_resolution(jacobian, weights, x) ||
               step_rounds_onto(x, model->step);
    };

    // Where no step lowered the cost and the model was refused: whether x is a minimum
    // all the same. First, no decrease of the model within 100 step-test radii (first
    // order). Then the model's decrease itself must be shown false: along its step, at
    // the length where it predicts a decrease of ftol * cost, the cost must fall by less
    // than a quarter of what it predicts for that point. A direction the data do not
    // fix (a redundant parameter) carries only the finite differences' noise, and the
    // cost does not follow it; a valley that the damped normal equations cannot
    // resolve is real, and the cost follows. The probe is a residual evaluation like a
    // trial point, counted in nfev.
    auto flat_where_no_step_lowers_the_cost = [&]() -> FitResult<bool> {
        if (!model || !no_decrease_nearby(equations->gradient, x, cost, options)) return false;
        const double q = options.ftol * cost / model->decrease;
        if (!(q > 0.0 && q < 1.0) || model->step.size() != n) return false;
        // D (2 tau - tau^2) = ftol * cost along tau * step, D the model's whole decrease.
        const double tau = q / (1.0 + std::sqrt(1.0 - q));
        std::vector<double> probe(n);
        for (std::size_t i = 0; i < n; ++i) probe[i] = std::clamp(x[i] + tau * model->step[i], lower[i], upper[i]);
        if (!std::all_of(probe.begin(), probe.end(), [](double t) { return std::isfinite(t); })) return false;
        if (probe == x) return true;  // the decrease lies beyond the parameters' last bit

        auto evaluated = residuals(std::span<const double>(probe));
        if (!evaluated) return fail(std::move(evaluated.error()));
        if (auto ok = validate_residuals(*evaluated, m); !ok) return fail(std::move(ok.error()));
        ++nfev;
        const double fallen = cost - robust_cost(*evaluated, loss, f_scale);
        const double predicted = model_decrease(jacobian, weights, equations->gradient, x, probe);
        return !(predicted > 0.0 && fallen >= kModelFollowed * predicted);
    };

    if (budget >= 2) {
        std::vector<double> trial(n);
        for (;;) {
            if (!equations) {
                if (auto ok = linearise(); !ok) return fail(std::move(ok.error()));
            }
            if (optimality <= options.gtol && confirmed()) {
                set_status(1, status_message::gtol);
                reform_at_finish = true;
                break;
            }

            double best = std::numeric_limits<double>::infinity();
            bool solved = false;
            bool accepted = false;
            bool budget_spent = false;
            double step_length = 0.0;
            std::vector<double> trial_residuals;
            double trial_cost = 0.0;
            for (int attempt = 0; attempt < kStepAttempts; ++attempt) {
                auto step = solve_normal_step(equations->system, equations->gradient, damping);
                if (!step) {
                    damping *= kDampingIncrease;
                    continue;
                }
                for (std::size_t i = 0; i < n; ++i) trial[i] = std::clamp(x[i] + (*step)[i], lower[i], upper[i]);
                // A finite step that carries x past the largest double is no step either:
                // the residual function never sees a point that is not finite.
                if (!std::all_of(trial.begin(), trial.end(), [](double t) { return std::isfinite(t); })) {
                    damping *= kDampingIncrease;
                    continue;
                }
                // The scaled difference is zero exactly when the clamped trial is x.
                const double scaled = scaled_norm_difference(trial, x);
                step_length = detail::euclidean_distance(trial, x);
                if (step_length < best) best = step_length;
                if (scaled == 0.0) {
                    // Clamped back onto x: nothing to evaluate.
                    solved = true;
                    damping *= kDampingIncrease;
                    continue;
                }
                if (nfev == budget) {
                    budget_spent = true;
                    break;
                }
                auto evaluated = residuals(std::span<const double>(trial));
                if (!evaluated) return fail(std::move(evaluated.error()));
                if (auto ok = validate_residuals(*evaluated, m); !ok) return fail(std::move(ok.error()));
                trial_cost = robust_cost(*evaluated, loss, f_scale);
                ++nfev;
                if (trial_cost < cost) {
                    trial_residuals = std::move(*evaluated);
                    accepted = true;
                    break;
                }
                damping = std::min(damping * kDampingIncrease, kLargestRejectDamping);
                solved = true;
            }

            if (budget_spent) break;  // status 0, budget message: x is still the Jacobian's point
            if (!accepted) {
                if (nfev >= budget) break;
                // From a cost that is not finite, only trials of the same kind were
                // refused, and shrinking them by damping says nothing of convergence.
                bool success = false;
                if (solved && std::isfinite(cost) && step_is_small(best, x, options.xtol)) {
                    success = confirmed();
                    if (!success) {
                        auto flat = flat_where_no_step_lowers_the_cost();
                        if (!flat) return fail(std::move(flat.error()));
                        success = *flat;
                    }
                }
                if (success) {
                    set_status(3, status_message::xtol);
                    reform_at_finish = true;
                } else {
                    set_status(0, status_message::no_acceptable_step);
                }
                break;
            }

            const double cost_old = cost;
            x.swap(trial);
            r = std::move(trial_residuals);
            cost = trial_cost;
            equations.reset();
            damping = std::max(damping * kDampingDecrease, kSmallestDamping);
            const bool finite_cost = std::isfinite(cost);
            const bool step_small = finite_cost && step_is_small(step_length, x, options.xtol);
            // From an infinite cost any finite one is an infinite decrease, not a
            // converged one: the cost test waits for a finite previous cost.
            const bool cost_settled = finite_cost && std::isfinite(cost_old) &&
                                      std::fabs(cost_old - cost) <= options.ftol * std::max(cost_old, 1.0);
            if (step_small || cost_settled) {
                // The check needs the Jacobian at the new x, which is the next
                // iteration's should it refuse.
                if (auto ok = linearise(); !ok) return fail(std::move(ok.error()));
                if (confirmed()) {
                    if (step_small && cost_settled) {
                        set_status(4, status_message::ftol_and_xtol);
                    } else if (step_small) {
                        set_status(3, status_message::xtol);
                    } else {
                        set_status(2, status_message::ftol);
                    }
                    break;
                }
            }
            if (nfev >= budget) break;  // status 0, budget message
        }
    }

    // The Jacobian and optimality reported are those of the returned x: formed here when
    // x has moved past them (a run whose budget ran out right after an accepted step,
    // or one that never iterated), and formed again for the successes that the method
    // reports with a fresh Jacobian.
    if (!equations || (result.success && reform_at_finish)) {
        if (auto ok = linearise(); !ok) return fail(std::move(ok.error()));
    }

    result.jac = robust_result_jacobian(std::move(jacobian), r, n, loss, f_scale);
    result.x = std::move(x);
    result.fun = std::move(r);
    result.residual_count = m;
    result.cost = cost;
    result.optimality = optimality;
    result.nfev = nfev;
    result.njev = njev;
    return result;
}

}  // namespace molvarine::fit
