// The one error value of the numerical library.
//
// Every fallible operation returns `Result<T>`: its value, or an `error::EosError`
// built at the failing check. Names and reasons are string literals, so an error is
// a trivially copyable value and making one never allocates; nothing in the
// library throws.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <expected>
#include <iosfwd>
#include <string>
#include <type_traits>

namespace molvarine {
namespace error {

struct EosError {
    // Declared in this order: the position is the kind number.
    enum class Kind : std::uint8_t {
        InvalidParameter,
        InvalidState,
        OutsideInvertibleRange,
        BracketingFailed,
        ConvergenceFailed,
        NonFiniteResult,
    };

    Kind kind;
    const char* name = nullptr;    // static text; only the first two kinds carry it
    const char* reason = nullptr;  // static text; only the first two kinds carry it

    static constexpr EosError invalid_parameter(const char* name, const char* reason) {
        return {Kind::InvalidParameter, name, reason};
    }
    static constexpr EosError invalid_state(const char* name, const char* reason) {
        return {Kind::InvalidState, name, reason};
    }
    static constexpr EosError outside_invertible_range() { return {Kind::OutsideInvertibleRange}; }
    static constexpr EosError bracketing_failed() { return {Kind::BracketingFailed}; }
    static constexpr EosError convergence_failed() { return {Kind::ConvergenceFailed}; }
    static constexpr EosError non_finite_result() { return {Kind::NonFiniteResult}; }

    bool has_payload() const { return kind == Kind::InvalidParameter || kind == Kind::InvalidState; }

    // The display text: "invalid parameter V0: must be positive and finite", or the
    // fixed sentence of a payload-free kind. No trailing period, no newline.
    std::string to_string() const;

    // Texts compare by content: equal literals need not share an address.
    friend bool operator==(const EosError& a, const EosError& b) {
        auto same = [](const char* x, const char* y) {
            return x == y || (x != nullptr && y != nullptr && std::strcmp(x, y) == 0);
        };
        return a.kind == b.kind && same(a.name, b.name) && same(a.reason, b.reason);
    }
};

static_assert(std::is_trivially_copyable_v<EosError>);

std::ostream& operator<<(std::ostream& os, const EosError& e);

// The reason phrases of the library, written once.
namespace reason {
inline constexpr const char* positive_finite = "must be positive and finite";
inline constexpr const char* finite = "must be finite";
inline constexpr const char* non_negative = "must be non-negative";       // particle velocity
inline constexpr const char* not_negative = "must not be negative";       // Dewaele, multi-oscillator
inline constexpr const char* nonnegative = "must be nonnegative";         // anharmonic Debye
inline constexpr const char* smaller_than_one = "must be smaller than one";
inline constexpr const char* in_unit_interval_open = "must lie in [0, 1)";
inline constexpr const char* between_zero_and_one = "must lie between zero and one";
inline constexpr const char* not_exceed_gamma0 = "must not exceed gamma0";
inline constexpr const char* multiplicity_sum = "must sum to three times the atom count";
inline constexpr const char* zero_point_requires_absolute_zero = "inclusion requires absolute_zero";
inline constexpr const char* isentrope_unsupported_dewaele = "reference_isentrope is unsupported for Dewaele2006";
inline constexpr const char* hugoniot_volume = "must not exceed V0 on a compression Hugoniot";
inline constexpr const char* unknown_hugoniot_quantity = "unknown shock Hugoniot quantity";
inline constexpr const char* tait_domain = "is outside the modified Tait EOS domain";
inline constexpr const char* tait_singular = "produce a singular modified Tait EOS";
inline constexpr const char* baonza_domain = "is outside the Baonza EOS pseudospinodal domain";
inline constexpr const char* density_polynomial_stability = "requires c2>=0 and a stable density anchor";
inline constexpr const char* morse_k0_prime = "Morse3 requires K0_prime != 1";
inline constexpr const char* sun_morse_k0_prime = "Sun-Morse requires (n*K0_prime+1)/3 != 0";
inline constexpr const char* density_polynomial_no_reference_state =
    "density polynomial does not support shifting its reference state";
inline constexpr const char* no_pressure_derivative_shift =
    "reference EOS does not support a pressure-derivative shift";
inline constexpr const char* cubic_compressibility_dk_dt = "must be zero with cubic compressibility";
inline constexpr const char* constant_expansion_alpha1 = "must be zero for constant thermal expansion";
inline constexpr const char* linear_volume_law =
    "linear temperature volume requires constant expansivity configuration";
inline constexpr const char* berman_volume_law =
    "Berman volume requires linear-temperature expansivity configuration";
inline constexpr const char* non_positive_reference_volume = "produces a non-positive reference volume";
inline constexpr const char* non_positive_bulk_modulus = "produces a non-positive bulk modulus";
}  // namespace reason

}  // namespace error

template <class T>
using Result = std::expected<T, error::EosError>;

// The three numeric tests that decide most errors. Positive subnormals pass the
// first; +0, -0, negatives, infinities and NaN fail it.
inline bool is_positive_finite(double x) { return x > 0.0 && std::isfinite(x); }
inline bool is_finite(double x) { return std::isfinite(x); }

// A computed value is returned only when finite (last step of every evaluation).
inline Result<double> finite_result(double x) {
    if (!std::isfinite(x)) return std::unexpected(error::EosError::non_finite_result());
    return x;
}

inline std::unexpected<error::EosError> fail(error::EosError e) { return std::unexpected(e); }

// The state checks of every model: a volume or a temperature must be positive and
// finite. Each returns its argument: `MOLVARINE_TRY(v, check_volume(volume));`, or
// `MOLVARINE_CHECK(check_volume(volume));` when only the verdict is wanted.
inline Result<double> check_volume(double volume) {
    if (!is_positive_finite(volume)) {
        return fail(error::EosError::invalid_state("volume", error::reason::positive_finite));
    }
    return volume;
}

inline Result<double> check_temperature(double temperature) {
    if (!is_positive_finite(temperature)) {
        return fail(error::EosError::invalid_state("temperature", error::reason::positive_finite));
    }
    return temperature;
}

}  // namespace molvarine

// Propagate an error unchanged: `MOLVARINE_TRY(p, model.pressure(v));` declares `p`
// as the value, or returns the error to the caller. (g++ 12's std::expected has no
// monadic operations.)
#define MOLVARINE_TRY(var, expr)                                   \
    auto var##_result_ = (expr);                                   \
    if (!var##_result_) return std::unexpected(var##_result_.error()); \
    const auto var = *std::move(var##_result_)

// Propagate the error of a check and drop its value: `MOLVARINE_CHECK(check_volume(v));`.
#define MOLVARINE_CHECK(expr)                                                        \
    do {                                                                             \
        if (auto molvarine_check_ = (expr); !molvarine_check_) {                     \
            return std::unexpected(molvarine_check_.error());                        \
        }                                                                            \
    } while (false)
