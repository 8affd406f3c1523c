// "LeastSquaresResult", "LinearPropagation" and "MonteCarloSummary": immutable records
// of a fit or an uncertainty computation, read through properties that copy.
#include "results.hpp"

#include <span>
#include <utility>

#include "arrays.hpp"
#include "classes.hpp"
#include "errors.hpp"
#include "fit/covariance.hpp"

namespace molvarine::py {

namespace {

// Copies `values` into a new two-dimensional array of `side` rows and `side` columns through
// copy_array; a covariance of 3 parameters comes out as a 3×3 array built from 9 values.
PyObject* square_copy(const std::vector<double>& values, std::size_t side) {
    const Py_ssize_t shape[2] = {static_cast<Py_ssize_t>(side), static_cast<Py_ssize_t>(side)};
    return copy_array(values, 2, shape);
}

// An absent matrix reads as None in Python rather than as an empty array; Py_RETURN_NONE hands
// back a new reference, as a getter must.
PyObject* optional_square_copy(const std::optional<std::vector<double>>& values, std::size_t side) {
    if (!values) Py_RETURN_NONE;
    return square_copy(*values, side);
}

// ---------------------------------------------------------------- LeastSquaresResult

using LsPayload = LeastSquaresPayload;

// Every LeastSquaresResult getter reads the solver record through this reference into the object's
// payload, so the reference is valid only while `self` lives.
const fit::SolverResult& solver(PyObject* self) { return unbox<LsPayload>(self).solver; }

// Wrapped in guarded because building the array can throw a C++ exception such as bad_alloc, which
// must reach Python as an exception and not cross into CPython.
PyObject* ls_x(PyObject* self, void*) {
    return guarded([&] { return vector_array(solver(self).x); });
}

PyObject* ls_fun(PyObject* self, void*) {
    return guarded([&] { return vector_array(solver(self).fun); });
}

// Only end-to-end native EOS fits fill predicted_pressure; any other result reports None here.
PyObject* ls_predicted_pressure(PyObject* self, void*) {
    return guarded([&]() -> PyObject* {
        const auto& predicted = unbox<LsPayload>(self).predicted_pressure;
        if (!predicted) Py_RETURN_NONE;
        return vector_array(*predicted);
    });
}

// Shaped as residual_count rows by the solver's parameter count in columns; for example, 20
// residuals and 5 solver parameters give a 20×5 array from 100 stored values.
PyObject* ls_jac(PyObject* self, void*) {
    return guarded([&] {
        const fit::SolverResult& s = solver(self);
        const Py_ssize_t shape[2] = {static_cast<Py_ssize_t>(s.residual_count), static_cast<Py_ssize_t>(s.x.size())};
        return copy_array(s.jac, 2, shape);
    });
}

// The stored covariance of a native fit, or the covariance of a Python fit computed
// afresh from the reported Jacobian: the globals' block after profiling the latent
// coordinates of a structured fit, the whole matrix of a dense one.
PyObject* ls_parameter_covariance(PyObject* self, void*) {
    // Nothing is cached. A result without a stored covariance recomputes it from `jac` on every
    // read, and if that computation reports an error, the error is raised as a fit error on each
    // read.
    return guarded([&]() -> PyObject* {
        const LsPayload& p = unbox<LsPayload>(self);
        if (p.parameter_covariance) return square_copy(*p.parameter_covariance, p.parameter_count);
        const fit::SolverResult& s = p.solver;
        // Either way the returned matrix has `parameter_count` on a side, which can be fewer than
        // x.size() when latent coordinates sit among the solver's parameters.
        auto cov = p.layout ? fit::parameter_covariance_structured(s.jac, *p.layout)
                            : fit::parameter_covariance(s.jac, s.residual_count, s.x.size(), p.parameter_count);
        if (!cov) return raise_fit_error(std::move(cov.error()));
        return square_copy(*cov, p.parameter_count);
    });
}

// These scalar getters skip guarded. Each C API constructor reports failure by returning nullptr
// with an exception set, and none of these lines throws a C++ exception.
PyObject* ls_cost(PyObject* self, void*) { return PyFloat_FromDouble(solver(self).cost); }
PyObject* ls_optimality(PyObject* self, void*) { return PyFloat_FromDouble(solver(self).optimality); }
PyObject* ls_success(PyObject* self, void*) { return PyBool_FromLong(solver(self).success); }
PyObject* ls_status(PyObject* self, void*) { return PyLong_FromLong(solver(self).status); }
PyObject* ls_nfev(PyObject* self, void*) { return PyLong_FromSize_t(solver(self).nfev); }
PyObject* ls_njev(PyObject* self, void*) { return PyLong_FromSize_t(solver(self).njev); }

// The length is passed explicitly, so a message holding null bytes is kept whole.
PyObject* ls_message(PyObject* self, void*) {
    const std::string& m = solver(self).message;
    return PyUnicode_FromStringAndSize(m.data(), static_cast<Py_ssize_t>(m.size()));
}

// A null setter makes each property read-only. The all-null entry at the end marks the end of the
// table for CPython.
PyGetSetDef ls_getset[] = {
    {"x", ls_x, nullptr, nullptr, nullptr},
    {"fun", ls_fun, nullptr, nullptr, nullptr},
    {"predicted_pressure", ls_predicted_pressure, nullptr,
     "Pressure predictions are present for end-to-end native EOS fits.", nullptr},
    {"jac", ls_jac, nullptr, nullptr, nullptr},
    {"parameter_covariance", ls_parameter_covariance, nullptr,
     "Leading model-parameter covariance after profiling latent coordinates.", nullptr},
    {"cost", ls_cost, nullptr, nullptr, nullptr},
    {"optimality", ls_optimality, nullptr, nullptr, nullptr},
    {"success", ls_success, nullptr, nullptr, nullptr},
    {"message", ls_message, nullptr, nullptr, nullptr},
    {"status", ls_status, nullptr, nullptr, nullptr},
    {"nfev", ls_nfev, nullptr, nullptr, nullptr},
    {"njev", ls_njev, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The dealloc slot is instantiated for the same payload type as the spec's size,
// sizeof(Boxed<LsPayload>), so the two must keep naming one type.
PyType_Slot ls_slots[] = {
    {Py_tp_doc, const_cast<char*>("Private SciPy-compatible view of a native least-squares result.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<LsPayload>)},
    {Py_tp_getset, ls_getset},
    {0, nullptr},
};

PyType_Spec ls_spec = {"molvarine._rust.LeastSquaresResult", sizeof(Boxed<LsPayload>), 0, kClassFlags, ls_slots};
// Builds the type on the first least_squares_result_type call and keeps it for the process. A
// failed build leaves it nullptr, so the next call tries again.
TypeOnce ls_once;

// ---------------------------------------------------------------- LinearPropagation

struct Propagation {
    fit::LinearPropagation result;
    // The stored result keeps its covariance as a flat vector without a shape, so the side travels
    // with it here.
    std::size_t output_count;  // q: the covariance's side
};

PyObject* lp_variance(PyObject* self, void*) {
    return guarded([&] { return vector_array(unbox<Propagation>(self).result.variance); });
}

PyObject* lp_covariance(PyObject* self, void*) {
    return guarded([&] {
        const Propagation& p = unbox<Propagation>(self);
        // No covariance in the result reads as None; otherwise the flat vector is returned as an
        // output_count by output_count array.
        return optional_square_copy(p.result.covariance, p.output_count);
    });
}

PyGetSetDef lp_getset[] = {
    {"variance", lp_variance, nullptr, nullptr, nullptr},
    {"covariance", lp_covariance, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot lp_slots[] = {
    {Py_tp_doc, const_cast<char*>("Private result of native delta-method covariance propagation.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Propagation>)},
    {Py_tp_getset, lp_getset},
    {0, nullptr},
};

PyType_Spec lp_spec = {"molvarine._rust.LinearPropagation", sizeof(Boxed<Propagation>), 0, kClassFlags, lp_slots};
TypeOnce lp_once;

// ---------------------------------------------------------------- MonteCarloSummary

struct Summary {
    fit::MonteCarloSummary result;
    // This count is the side of the flat covariance and plays the same role as output_count does
    // for a propagation.
    std::size_t parameter_count;  // p: the covariance's side
};

PyObject* mc_standard_error(PyObject* self, void*) {
    return guarded([&] { return vector_array(unbox<Summary>(self).result.standard_error); });
}

PyObject* mc_lower(PyObject* self, void*) {
    return guarded([&] { return vector_array(unbox<Summary>(self).result.lower); });
}

PyObject* mc_upper(PyObject* self, void*) {
    return guarded([&] { return vector_array(unbox<Summary>(self).result.upper); });
}

PyObject* mc_covariance(PyObject* self, void*) {
    return guarded([&] {
        const Summary& s = unbox<Summary>(self);
        return optional_square_copy(s.result.covariance, s.parameter_count);
    });
}

PyGetSetDef mc_getset[] = {
    {"standard_error", mc_standard_error, nullptr, nullptr, nullptr},
    {"lower", mc_lower, nullptr, nullptr, nullptr},
    {"upper", mc_upper, nullptr, nullptr, nullptr},
    {"covariance", mc_covariance, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot mc_slots[] = {
    {Py_tp_doc, const_cast<char*>("Private result of native Monte Carlo summary statistics.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Summary>)},
    {Py_tp_getset, mc_getset},
    {0, nullptr},
};

PyType_Spec mc_spec = {"molvarine._rust.MonteCarloSummary", sizeof(Boxed<Summary>), 0, kClassFlags, mc_slots};
TypeOnce mc_once;

}  // namespace

// These accessors serve both the module's execution step and the constructors below. A nullptr
// return means type creation failed with a Python exception set.
PyTypeObject* least_squares_result_type() noexcept { return ls_once.get(&ls_spec); }
PyTypeObject* linear_propagation_type() noexcept { return lp_once.get(&lp_spec); }
PyTypeObject* monte_carlo_summary_type() noexcept { return mc_once.get(&mc_spec); }

// The payload is moved into the new object. A C++ exception from box becomes a Python exception
// and a nullptr return, keeping the function's noexcept promise.
PyObject* new_least_squares_result(LeastSquaresPayload&& payload) noexcept {
    return guarded([&] { return box(least_squares_result_type(), std::move(payload)); });
}

// The result is paired with its output count here so that the covariance getter can later shape
// the flat vector.
PyObject* new_linear_propagation(fit::LinearPropagation&& result, std::size_t output_count) noexcept {
    return guarded([&] { return box(linear_propagation_type(), Propagation{std::move(result), output_count}); });
}

PyObject* new_monte_carlo_summary(fit::MonteCarloSummary&& result, std::size_t parameter_count) noexcept {
    return guarded([&] { return box(monte_carlo_summary_type(), Summary{std::move(result), parameter_count}); });
}

}  // namespace molvarine::py
