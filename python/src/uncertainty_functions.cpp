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

#define FAST(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn))

PyObject* linear_uncertainty(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"jacobian", "covariance", "state_variance", "full_covariance"};
    static const Signature sig{"linear_uncertainty", names, 4, 3};
    return guarded([&]() -> PyObject* {
        PyObject* objs[4];
        ArrayView jac, cov, state;
        bool full = false;
        if (!match_arguments(sig, args, nargs, kwnames, objs) || !to_array(objs[0], sig, 0, &jac) ||
            !to_array(objs[1], sig, 1, &cov) || !to_array(objs[2], sig, 2, &state) ||
            (objs[3] != nullptr && !to_bool(objs[3], sig, 3, &full))) {
            return nullptr;
        }
        if (jac.ndim != 2) return raise_validation_error("jacobian must be two-dimensional");
        const auto q = static_cast<std::size_t>(jac.shape[0]);
        const auto p = static_cast<std::size_t>(jac.shape[1]);
        const FlatValues j(jac), c(cov), s(state);
        auto result = fit::propagate_linear_uncertainty(j.span(), q, p, c.span(), s.span(), full);
        if (!result) return raise_fit_error(std::move(result.error()));
        return new_linear_propagation(std::move(*result), q);
    });
}

PyObject* monte_carlo_summary(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"samples", "confidence", "full_covariance"};
    static const Signature sig{"monte_carlo_summary", names, 3, 2};
    return guarded([&]() -> PyObject* {
        PyObject* objs[3];
        ArrayView samples;
        double confidence;
        bool full = false;
        if (!match_arguments(sig, args, nargs, kwnames, objs) || !to_array(objs[0], sig, 0, &samples) ||
            !to_double(objs[1], &confidence) || (objs[2] != nullptr && !to_bool(objs[2], sig, 2, &full))) {
            return nullptr;
        }
        if (samples.ndim != 2) return raise_validation_error("samples must be two-dimensional");
        const auto count = static_cast<std::size_t>(samples.shape[0]);
        const auto p = static_cast<std::size_t>(samples.shape[1]);
        const FlatValues values(samples);
        auto result = fit::summarize_monte_carlo(values.span(), count, p, full, confidence);
        if (!result) return raise_fit_error(std::move(result.error()));
        return new_monte_carlo_summary(std::move(*result), p);
    });
}

}  // namespace

PyMethodDef linear_uncertainty_def = {
    "linear_uncertainty", FAST(linear_uncertainty), METH_FASTCALL | METH_KEYWORDS,
    "linear_uncertainty(jacobian, covariance, state_variance, full_covariance=False)\n--\n\n"};

PyMethodDef monte_carlo_summary_def = {
    "monte_carlo_summary", FAST(monte_carlo_summary), METH_FASTCALL | METH_KEYWORDS,
    "monte_carlo_summary(samples, confidence, full_covariance=False)\n--\n\n"};

}  // namespace molvarine::py
