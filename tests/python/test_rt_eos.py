"""RtEos: constructor checks in order, reference values and identities of the models."""
import math

import pytest

import molvarine.errors as errors
from molvarine._rust import RtEos, holzapfel_derivative_analytical

INF, NAN = math.inf, math.nan
NEXT_UP, NEXT_DOWN = math.nextafter(1.0, 2.0), math.nextafter(1.0, 0.0)

PF = "must be positive and finite"
FIN = "must be finite"


# (constructor, arguments, field, reason): the first failing check is the one reported.
@pytest.mark.parametrize("ctor,args,field,reason", [
    ("bm3", (0.0, 160.0, 4.0), "V0", PF),
    ("bm3", (-1.0, 0.0, 4.0), "V0", PF),            # V0 before K0
    ("bm3", (-0.0, 160.0, 4.0), "V0", PF),
    ("bm3", (10.0, NAN, NAN), "K0", PF),            # K0 before K0_prime
    ("bm3", (10.0, 160.0, INF), "K0_prime", FIN),
    ("bm3", (10.0, 160.0, NAN), "K0_prime", FIN),
    ("bm2", (10.0, -INF), "K0", PF),
    ("natural_strain2", (INF, 1.0), "V0", PF),
    ("murnaghan", (10.0, 160.0, -INF), "K0_prime", FIN),
    ("natural_strain3", (10.0, 160.0, NAN), "K0_prime", FIN),
    ("vinet", (10.0, 0.0, 4.0), "K0", PF),
    ("bm4", (10.0, 160.0, 4.0, NAN), "K0_double_prime", FIN),
    ("bm4", (10.0, 160.0, NAN, NAN), "K0_prime", FIN),
    ("natural_strain4", (10.0, 160.0, 4.0, INF), "K0_double_prime", FIN),
    ("rydberg_stacey", (10.0, 160.0, 4.0, NAN), "K_infinity_prime", FIN),
    ("baonza", (10.0, 160.0, 0.0), "K0_prime", PF),
    ("baonza", (10.0, 160.0, -1.0), "K0_prime", PF),
    ("morse3", (10.0, 160.0, 1.0), "K0_prime", "Morse3 requires K0_prime != 1"),
    ("morse3", (10.0, 160.0, NEXT_UP), "K0_prime", "Morse3 requires K0_prime != 1"),
    ("morse3", (10.0, 160.0, NEXT_DOWN), "K0_prime", "Morse3 requires K0_prime != 1"),
    ("morse3", (0.0, 160.0, 1.0), "V0", PF),
    ("sun_morse3", (10.0, 160.0, -1.0 / 3.0), "K0_prime", "Sun-Morse requires (n*K0_prime+1)/3 != 0"),
    ("sun_morse4", (10.0, 160.0, -0.25), "K0_prime", "Sun-Morse requires (n*K0_prime+1)/3 != 0"),
    ("modified_tait", (10.0, 160.0, -1.0, 0.0), "K0_prime/K0_double_prime", "produce a singular modified Tait EOS"),
    ("modified_tait", (10.0, 160.0, NAN, 0.0), "K0_prime", FIN),
    ("modified_tait", (10.0, 160.0, 4.0, INF), "K0_double_prime", FIN),
    ("second_order_murnaghan", (10.0, 2.0, 4.0, 4.0, 0.0), "q_squared", PF),   # 16 - 2*2*4 = 0
    ("second_order_murnaghan", (10.0, 2.0, 4.0, 4.0, NAN), "P0", FIN),
    ("holzapfel", (10.0, 160.0, 4.0, 2.0, 0.0), "Z", PF),
    ("holzapfel", (10.0, 160.0, 4.0, 0.0, 0.0), "n", PF),
    ("density_polynomial_3", (10.0, 1.0, 0.0, 1.0, 0.0, 0.0), "c3", PF),
    ("density_polynomial_3", (10.0, 1.0, 0.0, 1.0, -1.0, 1.0), "density polynomial",
     "requires c2>=0 and a stable density anchor"),
    ("density_polynomial_3", (10.0, 0.0, NAN, NAN, NAN, 0.0), "rho0", PF),
    ("density_polynomial_3", (10.0, 1.0, INF, 1.0, 0.0, 1.0), "c0", FIN),
])
def test_constructor_check_order(ctor, args, field, reason):
    with pytest.raises(errors.EosValidationError) as info:
        getattr(RtEos, ctor)(*args)
    err = info.value
    assert (err.code, err.operation, err.field) == ("eos.invalid_parameter", "eos", field)
    assert str(err) == f"invalid parameter {field}: {reason}"


@pytest.mark.parametrize("ctor,args", [
    ("bm3", (10.0, 1.0, 0.0)),
    ("bm3", (10.0, 1.0, -3.0)),
    ("bm3", (5e-324, 5e-324, 4.0)),      # subnormal positives are positive
    ("morse3", (10.0, 160.0, 1.0 + 2 * 2.220446049250313e-16)),
    ("second_order_murnaghan", (10.0, 160.0, 4.0, -0.01, -2.5)),
])
def test_constructor_accepts(ctor, args):
    getattr(RtEos, ctor)(*args)


def test_conversion_precedes_validation():
    with pytest.raises(TypeError):
        RtEos.bm3(1.0, 1.0, "x")
    with pytest.raises(TypeError):
        RtEos.bm3(-1.0, 1.0, "x")


# One valid model of each kind; the models' own identities are checked on each.
MODELS = {
    "Baonza": RtEos.baonza(10.0, 160.0, 4.5),
    "DensityPolynomial3": RtEos.density_polynomial_3(10.0, 1.0, -160.0, 128.0, 8.0, 24.0),
    "BM2": RtEos.bm2(10.0, 160.0),
    "BM3": RtEos.bm3(10.0, 160.0, 4.5),
    "BM4": RtEos.bm4(10.0, 160.0, 4.5, -0.03),
    "Morse3": RtEos.morse3(10.0, 160.0, 4.5),
    "Murnaghan": RtEos.murnaghan(10.0, 160.0, 4.0),
    "SecondOrderMurnaghan": RtEos.second_order_murnaghan(10.0, 160.0, 4.5, -0.03, 1.5),
    "ModifiedTait": RtEos.modified_tait(10.0, 160.0, 4.5, -4.5 / 160.0),
    "NaturalStrain2": RtEos.natural_strain2(10.0, 160.0),
    "NaturalStrain3": RtEos.natural_strain3(10.0, 160.0, 4.5),
    "NaturalStrain4": RtEos.natural_strain4(10.0, 160.0, 4.5, -0.03),
    "RydbergStacey": RtEos.rydberg_stacey(10.0, 160.0, 4.5, 2.0 / 3.0),
    "SunMorse3": RtEos.sun_morse3(10.0, 160.0, 4.5),
    "SunMorse4": RtEos.sun_morse4(10.0, 160.0, 4.5),
    "Vinet": RtEos.vinet(10.0, 160.0, 4.5),
    "Holzapfel": RtEos.holzapfel(10.0, 160.0, 4.5, 2.0, 20.0),
}


def test_model_names_repr_and_reference_volume():
    for name, eos in MODELS.items():
        assert eos.model_name == name
        assert repr(eos) == str(eos) == f"RtEos(model_name='{name}')"
        assert eos.reference_volume == 10.0


@pytest.mark.parametrize("name", MODELS)
def test_bulk_modulus_is_minus_v_dp_dv_and_volume_inverts_pressure(name):
    eos = MODELS[name]
    for v in (7.5, 8.5, 9.5, 10.0):
        h = 1e-5 * v
        fd = -v * (eos.pressure_scalar(v + h) - eos.pressure_scalar(v - h)) / (2.0 * h)
        assert eos.bulk_modulus_scalar(v) == pytest.approx(fd, rel=1e-6)
        p = eos.pressure_scalar(v)
        assert eos.volume_scalar(p) == pytest.approx(v, rel=1e-10)
    if name not in ("DensityPolynomial3", "SecondOrderMurnaghan"):
        assert eos.pressure_scalar(10.0) == pytest.approx(0.0, abs=1e-12)
        assert eos.volume_scalar(0.0) == pytest.approx(10.0, rel=1e-14)


# Volumes at 30 GPa for V0 = 10, K0 = 160, computed at 40 digits with mpmath from the
# closed forms of each model (root of P(V) = 30).
@pytest.mark.parametrize("eos,pressure,volume", [
    (RtEos.bm3(10.0, 160.0, 4.5), 30.0, 8.715856818564232),
    (RtEos.vinet(10.0, 160.0, 4.5), 30.0, 8.709684951829284),
    (RtEos.murnaghan(10.0, 160.0, 4.0), 30.0, 8.694417438899828),
    (RtEos.murnaghan(10.0, 160.0, 4.0), 10.0, 9.457416090031758),
    (RtEos.modified_tait(10.0, 160.0, 4.5, -4.5 / 160.0), 30.0, 8.714578375395887),
])
def test_volume_reference_values(eos, pressure, volume):
    assert eos.volume_scalar(pressure) == pytest.approx(volume, rel=1e-12)


@pytest.mark.parametrize("eos,volume,pressure", [
    (RtEos.bm3(10.0, 100.0, 4.0), 9.0, 13.0101451936401),
    (RtEos.bm3(10.0, 100.0, 5.0), 9.0, 13.7201671956079),
    (RtEos.density_polynomial_3(1.0, 1.0, 0.0, 1.0, 0.0, 1.0), 0.5, 10.0),
])
def test_pressure_reference_values(eos, volume, pressure):
    assert eos.pressure_scalar(volume) == pytest.approx(pressure, rel=1e-13)


def test_closed_form_bulk_moduli():
    # Murnaghan: K = K0 + K' P; density polynomial (1, 1, 0, 1, 0, 1): K(0.5) = 26 exactly.
    m = RtEos.murnaghan(10.0, 160.0, 4.0)
    for v in (8.0, 9.0, 9.9):
        assert m.bulk_modulus_scalar(v) == pytest.approx(160.0 + 4.0 * m.pressure_scalar(v), rel=1e-13)
    dp = RtEos.density_polynomial_3(1.0, 1.0, 0.0, 1.0, 0.0, 1.0)
    assert dp.bulk_modulus_scalar(0.5) == 26.0


@pytest.mark.parametrize("method,arg,code,field", [
    ("pressure_scalar", 0.0, "eos.invalid_state", "volume"),
    ("pressure_scalar", NAN, "eos.invalid_state", "volume"),
    ("bulk_modulus_scalar", -INF, "eos.invalid_state", "volume"),
    ("volume_scalar", NAN, "eos.invalid_state", "pressure"),
    ("volume_scalar", -1e4, "eos.outside_invertible_range", None),
])
def test_scalar_evaluation_errors(method, arg, code, field):
    with pytest.raises(errors.EosValidationError) as info:
        getattr(MODELS["BM3"], method)(arg)
    assert (info.value.code, info.value.field) == (code, field)


HOLZ = MODELS["Holzapfel"]


def test_holzapfel_derivative_matches_finite_difference_of_k_over_p():
    for v in (8.0, 9.0, 9.9):
        h = 1e-4 * v
        fd = ((HOLZ.bulk_modulus_scalar(v + h) - HOLZ.bulk_modulus_scalar(v - h))
              / (HOLZ.pressure_scalar(v + h) - HOLZ.pressure_scalar(v - h)))
        assert HOLZ.bulk_modulus_derivative_scalar(v, 1e-5) == pytest.approx(fd, rel=1e-6)
    # K'(V0) = K0' by construction.
    assert HOLZ.bulk_modulus_derivative_scalar(10.0, 1e-5) == pytest.approx(4.5, rel=1e-7)


@pytest.mark.parametrize("volume,eps,code,field,message", [
    (1.0, 0.0, "eos.invalid_parameter", "eps", "invalid parameter eps: must be positive and finite"),
    (1.0, 1.0, "eos.invalid_parameter", "eps", "invalid parameter eps: must be smaller than one"),
    (0.0, 1e-4, "eos.invalid_state", "volume", "invalid state variable volume: must be positive and finite"),
    (0.0, 0.0, "eos.invalid_state", "volume", "invalid state variable volume: must be positive and finite"),
])
def test_holzapfel_derivative_errors(volume, eps, code, field, message):
    with pytest.raises(errors.EosValidationError) as info:
        HOLZ.bulk_modulus_derivative_scalar(volume, eps)
    assert (info.value.code, info.value.field, str(info.value)) == (code, field, message)


def test_derivative_on_other_models_is_unsupported_after_conversion():
    with pytest.raises(errors.UnsupportedOperationError) as info:
        MODELS["BM3"].bulk_modulus_derivative_scalar(-1.0, 5.0)   # checked before the values
    assert (info.value.code, info.value.operation, info.value.field) == ("operation.unsupported", None, None)
    with pytest.raises(TypeError):
        MODELS["BM3"].bulk_modulus_derivative_scalar("1.0", 1e-4)


def test_holzapfel_analytical_derivative_agrees_with_the_numerical_one():
    # The model's derived coefficients are not exposed; form them from the Fermi-gas
    # pressure 1003.6 (nZ / (10 V0))^(5/3): c0 = -ln(3 K0 / pFG0), c2 = 3/2 (K0' - 3) - c0.
    v0, k0, kp, n, z = 10.0, 160.0, 4.5, 2.0, 20.0
    pfg0 = 1003.6 * (n * z / (10.0 * v0)) ** (5.0 / 3.0)
    c0 = -math.log(3.0 * k0 / pfg0)
    c2 = 1.5 * (kp - 3.0) - c0
    for v in (8.0, 9.0, 10.0):
        kt = HOLZ.bulk_modulus_scalar(v)
        analytical = holzapfel_derivative_analytical(v0, v, kt, k0, c0, c2)
        assert analytical == pytest.approx(HOLZ.bulk_modulus_derivative_scalar(v, 1e-5), rel=1e-5)


@pytest.mark.parametrize("path", ["scalar", "array below the limit", "array on the pool"])
def test_a_zero_volume_is_outside_the_invertible_range_not_an_answer(path):
    import numpy as np
    eos = RtEos.density_polynomial_3(1e-300, 1e-20, 0, 100, 10, 1)   # rho0 V0 is subnormal
    calls = {
        "scalar": lambda: eos.volume_scalar(1e20),
        "array below the limit": lambda: eos.volume_array(np.full(3, 1e20)),
        "array on the pool": lambda: eos.volume_array(np.full(600, 1e20)),
    }
    with pytest.raises(errors.EosValidationError) as info:
        calls[path]()
    assert info.value.code == "eos.outside_invertible_range"
