"""HugoniotEos: construction checks, the ten quantities, jump conditions, debug text."""
import math

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import HugoniotEos

NAN, INF = math.nan, math.inf
CU = HugoniotEos.linear_us_up(11.0, 8.93, 3.94, 1.49, 0.0)


@pytest.mark.parametrize("args,field", [
    ((NAN, 8.93, 3.94, 1.49, 0.0), "V0"),
    ((11.0, -8.93, 0.0, 0.0, INF), "rho0"),
    ((11.0, 8.93, 0.0, 0.0, INF), "c0"),
    ((11.0, 8.93, 3.94, 0.0, INF), "s"),
    ((11.0, 8.93, 3.94, 1.49, INF), "P0"),
])
def test_construction_checks_in_order(args, field):
    with pytest.raises(errors.EosValidationError) as info:
        HugoniotEos.linear_us_up(*args)
    reason = "must be finite" if field == "P0" else "must be positive and finite"
    assert (info.value.code, info.value.field) == ("eos.invalid_parameter", field)
    assert str(info.value) == f"invalid parameter {field}: {reason}"


# Rankine-Hugoniot jump conditions at up = 1 for (V0, rho0, c0, s, P0) = (10, 8.93, 3.94,
# 1.49, 0): Us = 5.43, P = rho0 Us up = 48.4899, V = V0 (1 - up/Us); and P(V = 10) with
# V0 = 11 from eta = 1/11: rho0 c0^2 eta / (1 - s eta)^2 (values at 40 digits).
def test_jump_conditions_reference_values():
    h = HugoniotEos.linear_us_up(10.0, 8.93, 3.94, 1.49, 0.0)
    assert h.evaluate_scalar("pressure_from_particle_velocity", 1.0) == pytest.approx(48.4899, rel=1e-14)
    assert h.evaluate_scalar("volume_from_particle_velocity", 1.0) == pytest.approx(8.158379373848987, rel=1e-14)
    assert h.evaluate_scalar("shock_velocity_from_particle_velocity", 1.0) == pytest.approx(5.43, rel=1e-15)
    assert CU.evaluate_scalar("pressure", 10.0) == pytest.approx(16.860698163757006, rel=1e-14)


@pytest.mark.parametrize("p0", [0.0, -2.5, 3.0])
def test_quantities_are_consistent_along_the_hugoniot(p0):
    h = HugoniotEos.linear_us_up(11.0, 8.93, 3.94, 1.49, p0)
    for up in (0.1, 0.7, 2.0):
        v = h.evaluate_scalar("volume_from_particle_velocity", up)
        us = h.evaluate_scalar("shock_velocity_from_particle_velocity", up)
        p = h.evaluate_scalar("pressure", v)
        assert h.evaluate_scalar("particle_velocity", v) == pytest.approx(up, rel=1e-12)
        assert h.evaluate_scalar("shock_velocity", v) == pytest.approx(us, rel=1e-12)
        assert p - p0 == pytest.approx(8.93 * us * up, rel=1e-12)
        assert h.evaluate_scalar("pressure_from_particle_velocity", up) == pytest.approx(p, rel=1e-12)
        assert h.evaluate_scalar("density", v) == pytest.approx(11.0 * 8.93 / v, rel=1e-15)
        eta = 1.0 - v / 11.0
        # Energy: e = up^2 / 2 + P0 eta / rho0.
        assert h.evaluate_scalar("specific_internal_energy_change", v) == pytest.approx(
            0.5 * up * up + p0 * eta / 8.93, rel=1e-12)
        # Tangent modulus -V dP/dV along the Hugoniot by central difference.
        dv = 1e-6 * v
        fd = -v * (h.evaluate_scalar("pressure", v + dv) - h.evaluate_scalar("pressure", v - dv)) / (2 * dv)
        assert h.evaluate_scalar("tangent_modulus", v) == pytest.approx(fd, rel=1e-6)
        # "volume" inverts "pressure".
        assert h.evaluate_scalar("volume", p) == pytest.approx(v, rel=1e-13)
        assert h.evaluate_scalar("pressure", h.evaluate_scalar("volume", p + 1.0)) == pytest.approx(p + 1.0,
                                                                                                     rel=1e-13)


def test_volume_at_the_reference_pressure_is_v0_exactly():
    h = HugoniotEos.linear_us_up(11.0, 8.93, 3.94, 1.49, -2.5)
    assert h.evaluate_scalar("volume", -2.5) == 11.0
    assert h.evaluate_scalar("shock_velocity_from_particle_velocity", 0.0) == 3.94
    assert h.evaluate_scalar("shock_velocity_from_particle_velocity", -0.0) == 3.94


def codes(h, quantity, value):
    with pytest.raises(errors.MolvarineError) as info:
        h.evaluate_scalar(quantity, value)
    return type(info.value), info.value.code, info.value.field, str(info.value)


OUTSIDE = (errors.EosValidationError, "eos.outside_invertible_range", None,
           "pressure is outside the invertible expansion range")


@pytest.mark.parametrize("quantity,value,expected", [
    ("volume", math.nextafter(0.0, -1.0), OUTSIDE),
    ("volume", NAN, (errors.EosValidationError, "eos.invalid_parameter", "pressure",
                     "invalid parameter pressure: must be finite")),
    ("volume", -INF, (errors.EosValidationError, "eos.invalid_parameter", "pressure",
                      "invalid parameter pressure: must be finite")),
    ("shock_velocity_from_particle_velocity", -1.0, (errors.EosValidationError, "eos.invalid_state",
                                                     "particle_velocity",
                                                     "invalid state variable particle_velocity: must be non-negative")),
    ("shock_velocity_from_particle_velocity", NAN, (errors.EosValidationError, "eos.invalid_parameter",
                                                    "particle_velocity",
                                                    "invalid parameter particle_velocity: must be finite")),
    ("volume_from_particle_velocity", -1.0, (errors.EosValidationError, "eos.invalid_state",
                                             "particle_velocity",
                                             "invalid state variable particle_velocity: must be non-negative")),
    ("pressure_from_particle_velocity", INF, (errors.EosValidationError, "eos.invalid_parameter",
                                              "particle_velocity",
                                              "invalid parameter particle_velocity: must be finite")),
    ("shock_velocity_from_particle_velocity", 1.7e308, (errors.EosNumericalError, "eos.non_finite_result", None,
                                                      "model returned a non-finite result")),
    ("pressure", 11.5, (errors.EosValidationError, "eos.invalid_state", "volume",
                        "invalid state variable volume: must not exceed V0 on a compression Hugoniot")),
    ("density", 0.0, (errors.EosValidationError, "eos.invalid_state", "volume",
                      "invalid state variable volume: must be positive and finite")),
    ("shock_velocity", 11.0 * (1.0 - 1.0 / 1.49), OUTSIDE),   # s eta = 1: the shock velocity diverges
])
def test_evaluation_errors(quantity, value, expected):
    assert codes(CU, quantity, value) == expected


@pytest.mark.parametrize("quantity", ["Volume", " volume", "volume ", "shock velocity", "", "volume\0", "volume\udc80",
                                      "\udcff"])
def test_unknown_quantities(quantity):
    assert codes(CU, quantity, 1.0) == (errors.EosValidationError, "eos.invalid_state", "quantity",
                                        "invalid state variable quantity: unknown shock Hugoniot quantity")


def test_volume_reaches_zero_at_a_finite_pressure_when_s_is_below_one():
    h = HugoniotEos.linear_us_up(1.0, 2.0, 3.0, 0.5, 0.0)
    limit = 2.0 * 3.0 * 3.0 / (1.0 - 0.5) ** 2     # V -> 0 as P -> rho0 c0^2 / (1 - s)^2
    assert 0.0 < h.evaluate_scalar("volume", 0.999 * limit) < 0.05
    assert codes(h, "volume", 1.01 * limit) == OUTSIDE


@pytest.mark.parametrize("s,pressure", [
    (1.49, 5e307),     # 4 s x overflows while 2 x does not
    (1.49, 1.7e308),   # 2 x overflows too
    (3.0, 6e307),
])
def test_pressures_beyond_every_representable_state_are_not_reported_as_v0(s, pressure):
    # With x = P / (rho0 c0^2) huge, 4 s x overflows; the naive rationalised root then
    # divides 2x by infinity and reports eta = 0, that is V = V0 at an enormous pressure.
    h = HugoniotEos.linear_us_up(1.0, 1.0, 1.0, s, 0.0)
    assert codes(h, "volume", pressure) == OUTSIDE


def test_large_but_representable_pressures_still_invert():
    # Far up the Hugoniot eta tends to 1/s from below.
    h = HugoniotEos.linear_us_up(1.0, 1.0, 1.0, 1.49, 0.0)
    v = h.evaluate_scalar("volume", 1e12)
    assert 1.0 - 1.0 / 1.49 < v < 1.0 - 1.0 / 1.49 + 1e-5
    assert h.evaluate_scalar("pressure", v) == pytest.approx(1e12, rel=1e-6)


@pytest.mark.parametrize("args,text", [
    ((11.0, 8.93, 3.94, 1.49, 0.0), "LinearUsUpHugoniot { v0: 11.0, rho0: 8.93, c0: 3.94, s: 1.49, p0: 0.0 }"),
    ((1e16, 2.5e-5, 0.0001, 1e15, -0.0),
     "LinearUsUpHugoniot { v0: 1e16, rho0: 2.5e-5, c0: 0.0001, s: 1000000000000000.0, p0: -0.0 }"),
    ((5e-324, 9.999999999999999e-5, 1.5e16, 123456.789, -3e-7),
     "LinearUsUpHugoniot { v0: 5e-324, rho0: 9.999999999999999e-5, c0: 1.5e16, s: 123456.789, p0: -3e-7 }"),
])
def test_repr(args, text):
    h = HugoniotEos.linear_us_up(*args)
    assert repr(h) == str(h) == f"HugoniotEos({text})"


def test_evaluate_array_checks_the_quantity_only_at_the_first_element():
    empty = CU.evaluate_array("no_such_quantity", np.empty((3, 0)))
    assert empty.shape == (3, 0) and empty.dtype == np.float64
    with pytest.raises(errors.EosValidationError) as info:
        CU.evaluate_array("no_such_quantity", np.ones(1))
    assert info.value.field == "quantity"
    with pytest.raises(TypeError):
        CU.evaluate_array(1, np.ones(1))
