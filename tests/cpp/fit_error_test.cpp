/*
 * Tests the fit layer's error and option types. Loss names parse only on an exact match and print
 * back the same text. FitError compares by both kind and text, and a model EosError converts into
 * a FitError of kind Eos that still exposes the inner error. Each error kind maps to a Python
 * exception request, with the class, code, message and field fixed per kind. Layout counts report
 * nullopt on overflow, and solver results and options start from fixed defaults.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fit/error.hpp"

namespace {

using molvarine::error::EosError;
using molvarine::fit::FitError;
using molvarine::fit::Loss;
using molvarine::fit::PythonErrorRequest;
using molvarine::fit::python_error_request;
using molvarine::fit::StructuredLayout;

TEST(Loss, FromNameAcceptsTheFiveNamesExactly) {
    // Each name must round-trip: from_name gives the matching enumerator, and name() returns the
    // same string.
    const std::pair<const char*, Loss> cases[] = {
        {"linear", Loss::Linear}, {"soft_l1", Loss::SoftL1}, {"huber", Loss::Huber},
        {"cauchy", Loss::Cauchy}, {"arctan", Loss::Arctan},
    };
    for (const auto& [name, loss] : cases) {
        const auto got = Loss::from_name(name);
        ASSERT_TRUE(got.has_value()) << name;
        EXPECT_EQ(got->value, loss.value) << name;
        EXPECT_EQ(got->name(), name);
    }
    // Pins the enumerator order, so Arctan stays the fifth value at 4. A default-constructed Loss
    // must be Linear.
    EXPECT_EQ(static_cast<int>(Loss::Arctan), 4);
    EXPECT_EQ(Loss().value, Loss::Linear);
}

TEST(Loss, FromNameRefusesNearMissesQuotingTheNameAsGiven) {
    // The near misses differ in case, leading or trailing whitespace, a hyphen for the underscore,
    // emptiness, or an embedded NUL. The six-character length keeps the NUL byte, so "huber\0" is
    // not cut back to "huber". The error message quotes each one unchanged.
    const std::string refused[] = {
        "Linear", "SOFT_L1", "Huber", " cauchy", "arctan ", "soft-l1", "", "\tlinear", std::string("huber\0", 6),
    };
    for (const std::string& name : refused) {
        const auto got = Loss::from_name(name);
        ASSERT_FALSE(got.has_value()) << name;
        EXPECT_EQ(got.error(), FitError::invalid_input("unsupported loss function: " + name));
    }
    // An empty name still produces the prefix, so the message ends right after the colon and
    // space.
    EXPECT_EQ(Loss::from_name("").error().message(), "unsupported loss function: ");
}

TEST(FitError, KindsAndMessages) {
    EXPECT_EQ(FitError::invalid_input("bad").kind(), FitError::Kind::InvalidInput);
    EXPECT_EQ(FitError::evaluation_failed("boom").message(), "boom");
    EXPECT_EQ(FitError::singular_system().message(), "linear system is singular");
    EXPECT_EQ(FitError::non_finite_result("overflowed").kind(), FitError::Kind::NonFiniteResult);
    EXPECT_FALSE(FitError::non_finite_result("x") == FitError::invalid_input("x"));
    // The EosError converts implicitly into a FitError of kind Eos. eos_error() then returns the
    // wrapped error, and returns nullptr for every other kind.
    const FitError wrapped = EosError::bracketing_failed();
    EXPECT_EQ(wrapped.kind(), FitError::Kind::Eos);
    EXPECT_EQ(*wrapped.eos_error(), EosError::bracketing_failed());
    EXPECT_EQ(FitError::invalid_input("a").eos_error(), nullptr);
    // Equal texts of different kinds are different errors.
    EXPECT_FALSE(FitError::invalid_input("x") == FitError::evaluation_failed("x"));
}

// A model error met inside a fitting routine propagates as a wrapped FitError.
molvarine::fit::FitResult<double> doubled(molvarine::Result<double> model_value) {
    // On an error, MOLVARINE_TRY returns early and converts the model's error into a FitError. The
    // test below shows that the EOS message survives unchanged.
    MOLVARINE_TRY(v, model_value);
    return 2.0 * v;
}

TEST(FitError, ModelErrorsPropagateWrapped) {
    EXPECT_EQ(*doubled(1.5), 3.0);
    const auto e = doubled(std::unexpected(EosError::invalid_parameter("V0", "must be finite")));
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().kind(), FitError::Kind::Eos);
    EXPECT_EQ(e.error().message(), "invalid parameter V0: must be finite");
}

TEST(FitError, PythonRequestOfEveryKind) {
    const std::optional<std::string> none;
    struct Case {
        FitError error;
        PythonErrorRequest request;
    };
    // Class names follow the kind. EOS parameter, state, range and bracketing errors count as
    // validation errors, while convergence and non-finite results count as numerical ones. Only
    // the parameter and state errors fill field, with the name they were given. Every request uses
    // the operation "fit".
    const Case cases[] = {
        {FitError::invalid_input("max_evaluations must be positive"),
         {"FitValidationError", "fit.invalid_input", "max_evaluations must be positive", "fit", none}},
        {FitError::evaluation_failed("ValueError: boom"),
         {"FitError", "fit.evaluation_failed", "ValueError: boom", "fit", none}},
        {FitError::singular_system(),
         {"FitNumericalError", "fit.singular_system", "linear system is singular", "fit", none}},
        {FitError::non_finite_result("propagated variance or covariance overflowed"),
         {"FitNumericalError", "fit.non_finite_result", "propagated variance or covariance overflowed", "fit", none}},
        {EosError::invalid_parameter("K0", "must be positive and finite"),
         {"FitEosValidationError", "eos.invalid_parameter", "invalid parameter K0: must be positive and finite", "fit",
          "K0"}},
        {EosError::invalid_state("volume", "must be positive and finite"),
         {"FitEosValidationError", "eos.invalid_state", "invalid state variable volume: must be positive and finite",
          "fit", "volume"}},
        {EosError::outside_invertible_range(),
         {"FitEosValidationError", "eos.outside_invertible_range", "state is outside the model's invertible range",
          "fit", none}},
        {EosError::bracketing_failed(),
         {"FitEosValidationError", "eos.bracketing_failed", "failed to bracket a root", "fit", none}},
        {EosError::convergence_failed(),
         {"FitEosNumericalError", "eos.convergence_failed", "numerical solver failed to converge", "fit", none}},
        {EosError::non_finite_result(),
         {"FitEosNumericalError", "eos.non_finite_result", "model returned a non-finite result", "fit", none}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the error's message, so a mismatch can be traced to its case.
        SCOPED_TRACE(c.error.message());
        const PythonErrorRequest got = python_error_request(c.error);
        EXPECT_EQ(got.class_name, c.request.class_name);
        EXPECT_EQ(got.code, c.request.code);
        EXPECT_EQ(got.message, c.request.message);
        EXPECT_EQ(got.operation, c.request.operation);
        EXPECT_EQ(got.field, c.request.field);
    }
}

TEST(StructuredLayout, CountsAndTheirOverflow) {
    const StructuredLayout layout{3, 20, 2};
    // For {3, 20, 2}, the expected counts are 43 = 3 + 20×2 and 60 = 20×3.
    EXPECT_EQ(layout.parameter_count(), 43u);
    EXPECT_EQ(layout.residual_count(), 60u);
    // 2^40 squared is 2^80, which exceeds a 64-bit size_t. ~0 plus anything wraps. Either case
    // must yield nullopt rather than a wrapped count.
    const std::size_t huge = std::size_t(1) << 40;
    EXPECT_EQ((StructuredLayout{1, huge, huge}.parameter_count()), std::nullopt);
    EXPECT_EQ((StructuredLayout{1, huge, huge}.residual_count()), std::nullopt);
    EXPECT_EQ((StructuredLayout{~std::size_t(0), 1, 1}.parameter_count()), std::nullopt);
    EXPECT_EQ((StructuredLayout{0, 2, ~std::size_t(0)}.residual_count()), std::nullopt);
}

TEST(SolverResult, StartsWithTheBudgetMessageAndEngineDefaults) {
    const molvarine::fit::SolverResult r;
    // A fresh result already carries the budget-exceeded message, status 0 and success false. The
    // options default to no evaluation cap, 1e-8 tolerances, f_scale 1 and linear loss.
    EXPECT_EQ(r.message, "The maximum number of function evaluations is exceeded.");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.success);
    const molvarine::fit::LeastSquaresOptions o;
    EXPECT_EQ(o.max_evaluations, std::nullopt);
    EXPECT_EQ(o.f_scale, 1.0);
    EXPECT_EQ(o.ftol, 1e-8);
    EXPECT_EQ(o.gtol, 1e-8);
    EXPECT_EQ(o.xtol, 1e-8);
    EXPECT_EQ(o.loss.value, Loss::Linear);
}

}  // namespace
