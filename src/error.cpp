/*
 * Turns an EosError into its display text: the two payload kinds join a fixed prefix with the
 * error's name and reason, the other kinds give a fixed sentence, and the stream operator writes
 * that same text.
 */
#include "error.hpp"

#include <ostream>

namespace molvarine::error {

std::string EosError::to_string() const {
    switch (kind) {
        case Kind::InvalidParameter:
            // For example, invalid_parameter("V0", reason::positive_finite) gives "invalid
            // parameter V0: must be positive and finite".
            return std::string("invalid parameter ") + name + ": " + reason;
        case Kind::InvalidState:
            return std::string("invalid state variable ") + name + ": " + reason;
        case Kind::OutsideInvertibleRange:
            return "state is outside the model's invertible range";
        case Kind::BracketingFailed:
            return "failed to bracket a root";
        case Kind::ConvergenceFailed:
            return "numerical solver failed to converge";
        case Kind::NonFiniteResult:
            return "model returned a non-finite result";
    }
    // Reached only when kind holds a value outside the six enumerators, which yields empty text.
    return {};
}

std::ostream& operator<<(std::ostream& os, const EosError& e) { return os << e.to_string(); }

}  // namespace molvarine::error
