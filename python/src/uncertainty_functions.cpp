// The module functions linear_uncertainty and monte_carlo_summary: convert the arrays,
// run the library on the calling thread with the interpreter lock held, wrap the result.
#include <utility>

#include "args.hpp"
#include "arrays.hpp"
#include "classes.hpp"
#include "errors.hpp"
#include "fit/uncertainty.hpp"
#include "results.hpp"

namespace molvarine::py {

namespace {

// Parses the arguments, requires a two-dimensional jacobian, and passes its rows q and columns p
// with all three flattened arrays to the library. A library error becomes a Python exception.
MOLVARINE_ENTRY(linear_uncertainty) {
    // The docstring lists the first three arguments as required and full_covariance as defaulting
    // to False.
    MOLVARINE_SIGNATURE_OPTIONAL(sig, "linear_uncertainty", 3, "jacobian", "covariance", "state_variance",
                                 "full_covariance");
    return guarded([&]() -> PyObject* {
        ArrayArg jacobian, covariance, state_variance;
        Defaulted<bool> full{false};
        // A null return is the CPython signal that an exception is already set.
        if (!parse(sig, args, nargs, kwnames, &jacobian, &covariance, &state_variance, &full)) return nullptr;
        // No Python code runs from here on: the views stay valid.
        const ArrayView jac = jacobian.view();
        // Only the jacobian's rank is checked here. The shapes of covariance and state_variance
        // are left to the library, which receives q and p to check them against.
        if (jac.ndim != 2) return raise_validation_error("jacobian must be two-dimensional");
        // For example, a 4 x 3 jacobian gives q = 4 and p = 3.
        const auto q = static_cast<std::size_t>(jac.shape[0]);
        const auto p = static_cast<std::size_t>(jac.shape[1]);
        const FlatValues j(jac), c(covariance.view()), s(state_variance.view());
        auto result = fit::propagate_linear_uncertainty(j.span(), q, p, c.span(), s.span(), full.value);
        // On failure the library's error is moved into raise_fit_error, whose null result goes
        // back to Python.
        if (!result) return raise_fit_error(std::move(result.error()));
        return new_linear_propagation(std::move(*result), q);
    });
}

// Each row of samples is one draw, so rows give count and columns give p. Here confidence is
// required.
MOLVARINE_ENTRY(monte_carlo_summary) {
    MOLVARINE_SIGNATURE_OPTIONAL(sig, "monte_carlo_summary", 2, "samples", "confidence", "full_covariance");
    return guarded([&]() -> PyObject* {
        ArrayArg samples;
        double confidence;
        Defaulted<bool> full{false};
        if (!parse(sig, args, nargs, kwnames, &samples, &confidence, &full)) return nullptr;
        const ArrayView view = samples.view();
        if (view.ndim != 2) return raise_validation_error("samples must be two-dimensional");
        const auto count = static_cast<std::size_t>(view.shape[0]);
        const auto p = static_cast<std::size_t>(view.shape[1]);
        const FlatValues values(view);
        // The library takes full_covariance before confidence, the reverse of the Python order.
        auto result = fit::summarize_monte_carlo(values.span(), count, p, full.value, confidence);
        if (!result) return raise_fit_error(std::move(result.error()));
        // The result wrapper receives p, the parameter count, not the draw count.
        return new_monte_carlo_summary(std::move(*result), p);
    });
}

}  // namespace

// METH_FASTCALL | METH_KEYWORDS matches the (args, nargs, kwnames) form that parse reads. The "--"
// line after the signature lets inspect read it as the text signature.
PyMethodDef linear_uncertainty_def = {
    "linear_uncertainty", MOLVARINE_FAST(linear_uncertainty), METH_FASTCALL | METH_KEYWORDS,
    "linear_uncertainty(jacobian, covariance, state_variance, full_covariance=False)\n--\n\n"};

PyMethodDef monte_carlo_summary_def = {
    "monte_carlo_summary", MOLVARINE_FAST(monte_carlo_summary), METH_FASTCALL | METH_KEYWORDS,
    "monte_carlo_summary(samples, confidence, full_covariance=False)\n--\n\n"};

}  // namespace molvarine::py
