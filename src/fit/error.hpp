// Placeholder of the fitting error value until the engine's own header lands; only
// the two constructors the parameter rebuilds use are here.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "../error.hpp"

namespace molvarine::fit {

struct FitError {
    enum class Kind { InvalidInput, EvaluationFailed, Eos, SingularSystem };
    Kind kind;
    std::string message;
    error::EosError eos{};

    static FitError invalid_input(std::string message) { return {Kind::InvalidInput, std::move(message)}; }
    static FitError eos_error(error::EosError e) { return {Kind::Eos, {}, e}; }
};

}  // namespace molvarine::fit
