"""Reference values of the density-polynomial isotherm (tests/cpp/density_polynomial_test.cpp).

P = c0 + c1 rho + c2 rho^2 + c3 rho^3 with rho = rho0 V0 / V. Its stability limit is
where dP/drho = c1 + 2 c2 rho + 3 c3 rho^2 vanishes (the smaller density root of it for
c1 < 0): rho*, V* = rho0 V0 / rho*, P* = P(rho*).
Fixtures: V0 = 5, rho0 = 2, c = (-2, -3, 0.5, 1) for the limit; P = rho + rho^3 with
V0 = rho0 = 1 for the root at P = 1e12.
"""
from common import findroot, mpf, show, sqrt

c0, c1, c2, c3 = mpf(-2), mpf(-3), mpf("0.5"), mpf(1)
rho_star = (-2 * c2 + sqrt(4 * c2**2 - 12 * c3 * c1)) / (6 * c3)
show("rho*", rho_star)
show("V*", 5 * 2 / rho_star)
show("P*", c0 + c1 * rho_star + c2 * rho_star**2 + c3 * rho_star**3)
rho = findroot(lambda r: r + r**3 - mpf(10) ** 12, mpf(10) ** 4)
show("V(P = 1e12) of rho + rho^3", 1 / rho, 25)
