#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit/loss.hpp"
#include "test_support.hpp"

namespace {

using molvarine::fit::kLossFloor;
using molvarine::fit::Loss;
using molvarine::fit::loss_terms;
using molvarine::fit::robust_cost;
using molvarine::fit::robust_result_jacobian;
using molvarine::fit::robust_weights;
using molvarine::test_support::derivative;

const Loss kAllLosses[] = {Loss::Linear, Loss::SoftL1, Loss::Huber, Loss::Cauchy, Loss::Arctan};

double cost_of(double r, Loss loss, double f_scale) { return robust_cost(std::vector<double>{r}, loss, f_scale); }
double weight_of(double r, Loss loss, double f_scale) { return robust_weights(std::vector<double>{r}, loss, f_scale)[0]; }
double row_scale_of(double r, Loss loss, double f_scale) {
    return robust_result_jacobian({1.0}, std::vector<double>{r}, 1, loss, f_scale)[0];
}

// rho' and rho'' against five-point differences of rho and rho', away from Huber's kink.
TEST(RobustLoss, DerivativesMatchFiniteDifferences) {
    for (Loss loss : kAllLosses) {
        for (double z : {0.05, 0.3, 0.7, 1.6, 4.0, 25.0}) {
            SCOPED_TRACE(::testing::Message() << loss.name() << " z " << z);
            const double h = 1e-3 * z;
            const double d1 = derivative([&](double t) { return loss_terms(loss, t).rho; }, z, h);
            const double d2 = derivative([&](double t) { return loss_terms(loss, t).d1; }, z, h);
            EXPECT_NEAR(loss_terms(loss, z).d1, d1, 1e-9 * std::max(std::fabs(d1), 1e-3));
            EXPECT_NEAR(loss_terms(loss, z).d2, d2, 1e-8 * std::max(std::fabs(d2), 1e-3));
        }
        // Every loss starts as the plain square: rho(0) = 0, rho'(0) = 1.
        EXPECT_EQ(loss_terms(loss, 0.0).rho, 0.0);
        EXPECT_EQ(loss_terms(loss, 0.0).d1, 1.0);
    }
}

// Seen as a function of one residual, the cost's slope is weight * r and its curvature
// is the square of the Jacobian row scale (where that is above the floor).
TEST(RobustLoss, WeightsAndRowScalesAreTheCostsDerivatives) {
    for (Loss loss : kAllLosses) {
        for (double f_scale : {0.5, 2.0}) {
            for (double r : {-3.0, -0.4, 0.25, 1.2, 1.9}) {
                SCOPED_TRACE(::testing::Message() << loss.name() << " C " << f_scale << " r " << r);
                if (loss == Loss::Huber && std::fabs(std::fabs(r) - f_scale) < 0.1) continue;
                const double h = 1e-3;
                const double slope = derivative([&](double t) { return cost_of(t, loss, f_scale); }, r, h);
                EXPECT_NEAR(weight_of(r, loss, f_scale) * r, slope, 1e-9 * std::max(std::fabs(slope), 1.0));
                const double curvature = derivative(
                    [&](double t) { return derivative([&](double u) { return cost_of(u, loss, f_scale); }, t, h); },
                    r, h);
                const double scale = row_scale_of(r, loss, f_scale);
                if (curvature > 1e-6) {
                    EXPECT_NEAR(scale * scale, curvature, 1e-6 * std::max(curvature, 1.0));
                } else {
                    EXPECT_EQ(scale, std::sqrt(kLossFloor));
                }
            }
        }
    }
}

TEST(RobustLoss, EdgeCases) {
    struct Case {
        Loss loss;
        double f_scale, r;
        double cost, weight, row_scale;
    };
    const double floor_root = std::sqrt(kLossFloor);
    const Case cases[] = {
        // The plain square: cost r^2/2, weight 1, unscaled row, whatever f_scale.
        {Loss::Linear, 1.0, 3.0, 4.5, 1.0, 1.0},
        {Loss::Linear, 2.0, 3.0, 4.5, 1.0, 1.0},
        // A zero residual is a plain square for every loss.
        {Loss::SoftL1, 1.5, 0.0, 0.0, 1.0, 1.0},
        {Loss::Huber, 1.5, 0.0, 0.0, 1.0, 1.0},
        {Loss::Cauchy, 1.5, 0.0, 0.0, 1.0, 1.0},
        {Loss::Arctan, 1.5, 0.0, 0.0, 1.0, 1.0},
        // Huber's threshold |r| = C is still quadratic.
        {Loss::Huber, 2.0, 2.0, 2.0, 1.0, 1.0},
        // |r| = 4C: C^2/2 (2*4 - 1), weight 1/4, the curvature vanishes.
        {Loss::Huber, 2.0, -8.0, 14.0, 0.25, floor_root},
        {Loss::Cauchy, 1.0, 1.0, 0.5 * std::log(2.0), 0.5, 0.0 /* curvature 0: floor */},
        {Loss::Cauchy, 1.0, 2.0, 0.5 * std::log(5.0), 0.2, floor_root},
        // soft_l1 at z = 3: 2(2 - 1)/2, 1/2, sqrt((1 + 3)^-3/2).
        {Loss::SoftL1, 1.0, std::sqrt(3.0), 1.0, 0.5, std::sqrt(0.125)},
        // arctan at z = 1: pi/8, 1/2, curvature (1 - 3)/4 < 0: floor.
        {Loss::Arctan, 1.0, 1.0, std::atan(1.0) / 2.0, 0.5, floor_root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.loss.name() << " C " << c.f_scale << " r " << c.r);
        EXPECT_NEAR(cost_of(c.r, c.loss, c.f_scale), c.cost, 1e-15 * std::max(c.cost, 1.0));
        EXPECT_NEAR(weight_of(c.r, c.loss, c.f_scale), c.weight, 1e-15);
        const double expected_scale = c.row_scale == 0.0 ? floor_root : c.row_scale;
        EXPECT_NEAR(row_scale_of(c.r, c.loss, c.f_scale), expected_scale, 1e-15 * expected_scale);
    }
}

TEST(RobustLoss, VectorsEmptyAndWhole) {
    EXPECT_EQ(robust_cost(std::vector<double>{}, Loss::Cauchy, 1.0), 0.0);
    EXPECT_TRUE(robust_weights(std::vector<double>{}, Loss::Cauchy, 1.0).empty());
    // Linear: half the sum of squares, with f_scale irrelevant.
    const std::vector<double> r = {1.0, -2.0, 0.5, 3.0};
    EXPECT_DOUBLE_EQ(robust_cost(r, Loss::Linear, 1.0), 0.5 * 14.25);
    EXPECT_DOUBLE_EQ(robust_cost(r, Loss::Linear, 7.0), 0.5 * 14.25);
    // Row i scaled by its own residual's factor; n = 0 changes nothing.
    const std::vector<double> jac = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
    const auto scaled = robust_result_jacobian(jac, r, 2, Loss::SoftL1, 1.0);
    for (std::size_t i = 0; i < r.size(); ++i) {
        const double s = row_scale_of(r[i], Loss::SoftL1, 1.0);
        EXPECT_EQ(scaled[2 * i], jac[2 * i] * s);
        EXPECT_EQ(scaled[2 * i + 1], jac[2 * i + 1] * s);
    }
    EXPECT_EQ(robust_result_jacobian(jac, r, 0, Loss::SoftL1, 1.0), jac);
    // Doubling f_scale divides z by 4: cauchy cost C^2/2 ln(1 + r^2/C^2).
    EXPECT_DOUBLE_EQ(cost_of(2.0, Loss::Cauchy, 2.0), 2.0 * std::log(2.0));
}

TEST(RobustLoss, NonFiniteArgumentsStayBounded) {
    // A residual whose square overflows: infinite z, the weight and row scale at the floor.
    for (Loss loss : {Loss::SoftL1, Loss::Huber, Loss::Cauchy, Loss::Arctan}) {
        SCOPED_TRACE(loss.name());
        EXPECT_EQ(weight_of(1e200, loss, 1.0), kLossFloor);
        EXPECT_EQ(row_scale_of(1e200, loss, 1.0), std::sqrt(kLossFloor));
    }
    // A z that is not a number takes Huber's outer branch; the weight falls to the floor.
    EXPECT_TRUE(std::isnan(loss_terms(Loss::Huber, NAN).rho));
    EXPECT_EQ(weight_of(NAN, Loss::Huber, 1.0), kLossFloor);
}

}  // namespace
