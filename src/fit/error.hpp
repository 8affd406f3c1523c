// The records every fitting routine shares: the error value `FitError`, the loss
// selector, the engine's options, the block layout of problems with per-point latent
// coordinates, the engine's result record with its status texts, and the request that
// a fitting error becomes at the Python boundary.
//
// Nothing here throws or touches Python: a fitting routine returns `FitResult<T>`,
// its value or the `FitError` of the first failing step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "../error.hpp"

namespace molvarine::fit {

// The error value of every fitting operation. The message kinds own their text, which
// is built at run time (indices, loss names, a Python exception's text).
class FitError {
public:
    struct InvalidInput {
        std::string message;
        friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
    };
    struct EvaluationFailed {
        std::string message;
        friend bool operator==(const EvaluationFailed&, const EvaluationFailed&) = default;
    };
    struct Eos {
        error::EosError error;
        friend bool operator==(const Eos&, const Eos&) = default;
    };
    struct SingularSystem {
        friend bool operator==(const SingularSystem&, const SingularSystem&) = default;
    };
    // Finite inputs whose result is not finite: a value beyond the range of doubles.
    struct NonFiniteResult {
        std::string message;
        friend bool operator==(const NonFiniteResult&, const NonFiniteResult&) = default;
    };
    // Declared in this order: the position is the kind number.
    using Variant = std::variant<InvalidInput, EvaluationFailed, Eos, SingularSystem, NonFiniteResult>;
    enum class Kind : std::uint8_t { InvalidInput, EvaluationFailed, Eos, SingularSystem, NonFiniteResult };

    FitError(InvalidInput e) : value_(std::move(e)) {}
    FitError(EvaluationFailed e) : value_(std::move(e)) {}
    FitError(SingularSystem e) : value_(e) {}
    FitError(NonFiniteResult e) : value_(std::move(e)) {}
    FitError(Eos e) : value_(e) {}
    // A model error met inside a fit is wrapped as it is, so that `MOLVARINE_TRY` on a
    // model operation propagates it from a routine that returns `FitResult<T>`.
    FitError(const error::EosError& e) : value_(Eos{e}) {}

    static FitError invalid_input(std::string message) { return InvalidInput{std::move(message)}; }
    static FitError evaluation_failed(std::string message) { return EvaluationFailed{std::move(message)}; }
    static FitError singular_system() { return SingularSystem{}; }
    static FitError non_finite_result(std::string message) { return NonFiniteResult{std::move(message)}; }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Variant& value() const { return value_; }
    // The wrapped model error, or nullptr for the other kinds.
    const error::EosError* eos_error() const {
        const Eos* e = std::get_if<Eos>(&value_);
        return e ? &e->error : nullptr;
    }

    // The text the error shows: the carried message, the model error's display text,
    // or "linear system is singular".
    std::string message() const;

    friend bool operator==(const FitError&, const FitError&) = default;

private:
    Variant value_;
};

std::ostream& operator<<(std::ostream& os, const FitError& e);

template <class T>
using FitResult = std::expected<T, FitError>;

inline std::unexpected<FitError> fail(FitError e) { return std::unexpected(std::move(e)); }

// a * b and a + b as sizes, or nothing where the result would wrap: the dimension
// checks compare a caller's buffer length against them.
inline std::optional<std::size_t> checked_mul(std::size_t a, std::size_t b) {
    std::size_t out;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

inline std::optional<std::size_t> checked_add(std::size_t a, std::size_t b) {
    std::size_t out;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// The robust loss of a fit, one byte. The enumerators are reachable as `Loss::Huber`
// and a `Loss` switches like the enumeration it holds.
struct Loss {
    enum Value : std::uint8_t { Linear = 0, SoftL1 = 1, Huber = 2, Cauchy = 3, Arctan = 4 };

    Value value = Linear;

    constexpr Loss() = default;
    constexpr Loss(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    // The loss whose name equals `name` byte for byte: no case folding, no trimming.
    static FitResult<Loss> from_name(std::string_view name);
    // "linear", "soft_l1", "huber", "cauchy" or "arctan".
    std::string_view name() const;
};
static_assert(sizeof(Loss) == 1);

// The settings of one run of the engine; the engine validates them.
struct LeastSquaresOptions {
    std::optional<std::size_t> max_evaluations;  // absent: 100 * max(n, 1)
    double f_scale = 1.0;
    double ftol = 1e-8;
    double gtol = 1e-8;
    double xtol = 1e-8;
    Loss loss = Loss::Linear;
};

// A problem in which each of P points has L latent coordinates of its own beside g
// global parameters. Parameters: the g globals, then L blocks of P (latent k of point p
// at g + k*P + p). Residuals: L + 1 blocks of P (residual b of point p at row b*P + p),
// and the rows of point p depend only on the globals and on p's own latent coordinates.
struct StructuredLayout {
    std::size_t global_parameter_count = 0;   // g
    std::size_t point_count = 0;              // P
    std::size_t latent_coordinate_count = 0;  // L

    // n = g + L*P and m = (L + 1)*P, or nothing when the count does not fit a size_t.
    std::optional<std::size_t> parameter_count() const;
    std::optional<std::size_t> residual_count() const;

    friend bool operator==(const StructuredLayout&, const StructuredLayout&) = default;
};

// The status texts of a run, exactly as reported.
namespace status_message {
inline constexpr const char* budget_exceeded = "The maximum number of function evaluations is exceeded.";
inline constexpr const char* no_acceptable_step = "No acceptable optimization step could be computed.";
inline constexpr const char* gtol = "`gtol` termination condition is satisfied.";
inline constexpr const char* ftol = "`ftol` termination condition is satisfied.";
inline constexpr const char* xtol = "`xtol` termination condition is satisfied.";
inline constexpr const char* ftol_and_xtol = "Both `ftol` and `xtol` termination conditions are satisfied.";
}  // namespace status_message

// The outcome of one run of the engine. Status 0 (not converged) is a result, not an
// error; 1 gtol, 2 ftol, 3 xtol, 4 ftol and xtol.
struct SolverResult {
    std::vector<double> x;     // n, within the bounds
    std::vector<double> fun;   // m residuals at x, unscaled
    std::vector<double> jac;   // m*n row-major, rows scaled for the robust loss
    std::string message = status_message::budget_exceeded;
    std::size_t residual_count = 0;
    double cost = 0.0;
    double optimality = 0.0;
    std::size_t nfev = 0;
    std::size_t njev = 0;
    std::int32_t status = 0;
    bool success = false;
};

// What a fitting error becomes in Python: an instance of molvarine.errors.<class_name>
// called with the message and the keywords code, operation and (when present) field.
struct PythonErrorRequest {
    std::string class_name;
    std::string code;
    std::string message;
    std::string operation;
    std::optional<std::string> field;

    friend bool operator==(const PythonErrorRequest&, const PythonErrorRequest&) = default;
};

PythonErrorRequest python_error_request(const FitError& e);

}  // namespace molvarine::fit
