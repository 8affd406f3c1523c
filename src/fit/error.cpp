/*
 * Gives fitting errors their display text and stream form, maps loss names to Loss enumerators and
 * back, computes a StructuredLayout's parameter and residual counts with overflow checks, and
 * turns a FitError into a Python exception request whose class, code and field follow its kind
 * and, for a wrapped model error, the model error's kind.
 */
#include "error.hpp"

#include <array>
#include <ostream>

namespace molvarine::fit {

namespace {

// Listed in enumerator order, so a name's index is its Loss::Value and the reverse.
constexpr std::array<std::string_view, 5> kLossNames = {"linear", "soft_l1", "huber", "cauchy", "arctan"};

}  // namespace

std::string FitError::message() const {
    switch (kind()) {
        case Kind::InvalidInput:
            return std::get<InvalidInput>(value_).message;
        case Kind::EvaluationFailed:
            return std::get<EvaluationFailed>(value_).message;
        case Kind::Eos:
            return std::get<Eos>(value_).error.to_string();
        case Kind::SingularSystem:
            return "linear system is singular";
        case Kind::NonFiniteResult:
            return std::get<NonFiniteResult>(value_).message;
    }
    // Reached only by a kind value outside the enumeration.
    return {};
}

std::ostream& operator<<(std::ostream& os, const FitError& e) {
    static constexpr const char* kinds[] = {"InvalidInput", "EvaluationFailed", "Eos", "SingularSystem",
                                            "NonFiniteResult"};
    // The table follows the Kind order, so the kind number indexes it directly.
    return os << kinds[static_cast<int>(e.kind())] << ": " << e.message();
}

FitResult<Loss> Loss::from_name(std::string_view name) {
    for (std::size_t i = 0; i < kLossNames.size(); ++i) {
        if (name == kLossNames[i]) return Loss(static_cast<Value>(i));
    }
    // An unmatched name fails as invalid input, with the name appended to the message.
    std::string message = "unsupported loss function: ";
    message += name;
    return fail(FitError::invalid_input(std::move(message)));
}

// A value outside the table, such as a byte above 4 cast to Value, reads as "unknown" instead of
// indexing past the end.
std::string_view Loss::name() const { return value < kLossNames.size() ? kLossNames[value] : "unknown"; }

std::optional<std::size_t> StructuredLayout::parameter_count() const {
    // With g = 3, L = 2 and P = 5 this gives 2·5 = 10 latent parameters and 13 in all; an overflow
    // in either step gives nothing.
    const auto latent = checked_mul(latent_coordinate_count, point_count);
    if (!latent) return std::nullopt;
    return checked_add(global_parameter_count, *latent);
}

std::optional<std::size_t> StructuredLayout::residual_count() const {
    // Same example: (2 + 1)·5 = 15 residuals, one block per latent coordinate plus one.
    const auto blocks = checked_add(latent_coordinate_count, 1);
    if (!blocks) return std::nullopt;
    return checked_mul(*blocks, point_count);
}

PythonErrorRequest python_error_request(const FitError& e) {
    // Fields in declaration order: class and code are filled by the switch, the message is the
    // error's display text, and the operation is always "fit".
    PythonErrorRequest request{"", "", e.message(), "fit", std::nullopt};
    switch (e.kind()) {
        case FitError::Kind::InvalidInput:
            request.class_name = "FitValidationError";
            request.code = "fit.invalid_input";
            break;
        case FitError::Kind::EvaluationFailed:
            request.class_name = "FitError";
            request.code = "fit.evaluation_failed";
            break;
        case FitError::Kind::SingularSystem:
            request.class_name = "FitNumericalError";
            request.code = "fit.singular_system";
            break;
        case FitError::Kind::NonFiniteResult:
            request.class_name = "FitNumericalError";
            request.code = "fit.non_finite_result";
            break;
        case FitError::Kind::Eos: {
            using EosKind = error::EosError::Kind;
            // Non-null because the kind is Eos.
            const error::EosError& eos = *e.eos_error();
            // Unlike the plain model errors, a wrapped one keeps its display text for
            // every kind, "state is outside the model's invertible range" included.
            request.class_name = "FitEosValidationError";
            switch (eos.kind) {
                case EosKind::InvalidParameter:
                    request.code = "eos.invalid_parameter";
                    request.field = eos.name;
                    break;
                case EosKind::InvalidState:
                    request.code = "eos.invalid_state";
                    request.field = eos.name;
                    break;
                case EosKind::OutsideInvertibleRange:
                    request.code = "eos.outside_invertible_range";
                    break;
                case EosKind::BracketingFailed:
                    request.code = "eos.bracketing_failed";
                    break;
                case EosKind::ConvergenceFailed:
                    request.class_name = "FitEosNumericalError";
                    request.code = "eos.convergence_failed";
                    break;
                case EosKind::NonFiniteResult:
                    request.class_name = "FitEosNumericalError";
                    request.code = "eos.non_finite_result";
                    break;
            }
            break;
        }
    }
    return request;
}

}  // namespace molvarine::fit
