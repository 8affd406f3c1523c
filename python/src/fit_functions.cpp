// The module function fit_least_squares and its residual adapter: the engine runs on
// the calling thread with the interpreter lock held, calling the Python residual
// function at every evaluation.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "args.hpp"
#include "arrays.hpp"
#include "classes.hpp"
#include "errors.hpp"
#include "fit/least_squares.hpp"
#include "fit_options.hpp"
#include "results.hpp"

namespace molvarine::py {

namespace {

// The pending Python exception as a failed evaluation: "<type>: <text>". The exception
// is consumed: neither re-raised nor attached to the error that ends the fit.
fit::FitError consume_exception() { return fit::FitError::evaluation_failed(take_exception_text()); }

fit::FitError not_an_array(PyObject* obj) {
    PyTypeObject* ndarray = ndarray_type();
    if (ndarray == nullptr) return consume_exception();
    const std::string expected = qualified_name(ndarray);
    if (obj == Py_None) return fit::FitError::evaluation_failed("'None' is not an instance of '" + expected + "'");
    return fit::FitError::evaluation_failed("'" + qualified_name(Py_TYPE(obj)) + "' object is not an instance of '" +
                                            expected + "'");
}

// The residual function of a Python fit: called with a new 1-D float64 array holding
// the parameters; its float64 array of any shape is read in row-major order. Anything
// else it does (raise, return another object) ends the fit as a failed evaluation.
class PythonResidual {
public:
    explicit PythonResidual(PyObject* function) : function_(function) {}

    fit::FitResult<std::vector<double>> operator()(std::span<const double> x) const {
        Ref argument(vector_array(x));
        if (!argument) return fit::fail(consume_exception());
        Ref returned(PyObject_CallOneArg(function_, argument.get()));
        if (!returned) return fit::fail(consume_exception());
        const int accepted = is_accepted_array(returned.get());
        if (accepted < 0) return fit::fail(consume_exception());
        if (accepted == 0) return fit::fail(not_an_array(returned.get()));
        return values_of(view_of(returned.get()));
    }

private:
    PyObject* function_;  // borrowed from the call's arguments
};

MOLVARINE_ENTRY(fit_least_squares) {
    MOLVARINE_SIGNATURE_OPTIONAL(sig, "fit_least_squares", 4, "residual_function", "initial", "lower", "upper", "loss",
                                 "f_scale", "max_nfev", "global_parameter_count", "point_count",
                                 "latent_coordinate_count");
    return guarded([&]() -> PyObject* {
        Ref residual_function;
        ArrayArg initial_arg, lower_arg, upper_arg;
        DefaultedText loss_name("linear");
        Defaulted<double> f_scale{1.0};
        std::optional<std::size_t> max_nfev, dims[3];
        if (!parse(sig, args, nargs, kwnames, &residual_function, &initial_arg, &lower_arg, &upper_arg, &loss_name,
                   &f_scale, &max_nfev, &dims[0], &dims[1], &dims[2])) {
            return nullptr;
        }
        // Copies: the residual function may write into the caller's arrays.
        const std::vector<double> initial = values_of(initial_arg.view());
        const std::vector<double> lower = values_of(lower_arg.view());
        const std::vector<double> upper = values_of(upper_arg.view());

        auto options = least_squares_options(loss_name, f_scale.value, max_nfev);
        if (!options) return raise_fit_error(std::move(options.error()));

        std::optional<fit::StructuredLayout> layout;
        const int given = int(dims[0].has_value()) + int(dims[1].has_value()) + int(dims[2].has_value());
        if (given != 0 && given != 3) {
            return raise_fit_error(
                fit::FitError::invalid_input("all structured least-squares dimensions must be supplied together"));
        }
        if (given == 3) {
            layout = fit::StructuredLayout{*dims[0], *dims[1], *dims[2]};
            // n = g + P·L in exact arithmetic: a count that overflows matches nothing.
            const auto n = layout->parameter_count();
            if (*dims[0] == 0 || *dims[1] == 0 || *dims[2] == 0 || !n || *n != initial.size()) {
                return raise_fit_error(
                    fit::FitError::invalid_input("structured layout does not match the parameter vector"));
            }
        }

        auto solved = fit::least_squares_internal(initial, lower, upper, *options, layout, PythonResidual(residual_function.get()));
        if (!solved) return raise_fit_error(std::move(solved.error()));
        const std::size_t parameter_count = layout ? layout->global_parameter_count : initial.size();
        return new_least_squares_result(
            LeastSquaresPayload{layout, std::move(*solved), std::nullopt, std::nullopt, parameter_count});
    });
}

}  // namespace

PyMethodDef fit_least_squares_def = {
    "fit_least_squares", MOLVARINE_FAST(fit_least_squares), METH_FASTCALL | METH_KEYWORDS,
    "fit_least_squares(residual_function, initial, lower, upper, loss=\"linear\", f_scale=1.0, max_nfev=None, "
    "global_parameter_count=None, point_count=None, latent_coordinate_count=None)\n--\n\n"};

}  // namespace molvarine::py
