"""ThermalEos: the fifteen models from Python. Quantity dispatch, argument meanings,
thermodynamic identities over a BM3 reference, and the class surface."""
import inspect
import math

import numpy as np
import pytest

import molvarine._rust as rust
import molvarine.errors as errors
from molvarine._rust import RtEos, ThermalEos

from thermal_cases import (ALL_NAMES, BM3, MODELS, NAMES, NO_MODEL_NAMES, R, REFERENCES, THETA0, TR, V0, VARIANTS,
                           accepted,
                           caloric, mie_gruneisen_debye, modified_tait_reference)

# A few states inside every model's domain.
STATES = [(9.0, 500.0), (9.6, 1500.0), (10.2, 2500.0)]


def unavailable(quantity):
    return f"quantity '{quantity}' is unavailable for this thermal model"


def arguments(eos, quantity, volume=9.5, temperature=1200.0):
    """(first, second) that mean the state (volume, temperature) for `quantity`."""
    if quantity == "volume":
        return eos.evaluate_scalar("pressure", volume, temperature), temperature
    if quantity == "temperature":
        return eos.evaluate_scalar("pressure", volume, temperature), volume
    return volume, temperature


# ---------------------------------------------------------------- dispatch matrix

@pytest.mark.parametrize("name", NAMES)
def test_dispatch_matrix(name):
    eos = MODELS[name]
    ok = accepted(name)
    for quantity in ALL_NAMES + NO_MODEL_NAMES:
        if quantity in ok:
            value = eos.evaluate_scalar(quantity, *arguments(eos, quantity))
            assert type(value) is float and math.isfinite(value), quantity
        else:
            # The name is refused before any number is looked at.
            with pytest.raises(errors.UnsupportedOperationError) as info:
                eos.evaluate_scalar(quantity, math.nan, -1.0)
            assert str(info.value) == unavailable(quantity)
            assert info.value.code == "operation.unsupported"
            assert info.value.operation is None and info.value.field is None


def test_every_variant_has_its_model_name_and_repr():
    for name, eos in MODELS.items():
        assert eos.model_name == name
        assert repr(eos) == f"ThermalEos(model_name='{name}')"
        assert type(eos.model_name) is str


@pytest.mark.parametrize("name", ["MieGruneisenDebye", "DorogokupetsOganov2007"])
def test_thermal_internal_energy_is_thermal_energy(name):
    eos = MODELS[name]
    assert eos.evaluate_scalar("thermal_internal_energy", 9.5, 900.0) == eos.evaluate_scalar("thermal_energy", 9.5, 900.0)
    for q in ("thermal_energy", "thermal_internal_energy"):
        with pytest.raises(errors.UnsupportedOperationError):
            MODELS["DebyeAnharmonicHelmholtz"].evaluate_scalar(q, 9.5, 900.0)


def test_quantity_must_be_a_str():
    eos = MODELS["MieGruneisenDebye"]
    for bad in (b"pressure", None, 1, ["pressure"]):
        with pytest.raises(TypeError):
            eos.evaluate_scalar(bad, 9.5, 900.0)
    with pytest.raises(TypeError):
        eos.evaluate_scalar("pressure", "9.5", 900.0)
    with pytest.raises(TypeError):
        eos.evaluate_scalar("pressure", 9.5)
    assert eos.evaluate_scalar(quantity="pressure", second=900.0, first=9.5) == eos.evaluate_scalar("pressure", 9.5, 900.0)
    # Integers and objects with __float__ convert as floats do.
    assert eos.evaluate_scalar("pressure", np.float32(9.5), 900) == eos.evaluate_scalar("pressure", 9.5, 900.0)


# ---------------------------------------------------------------- argument meanings

@pytest.mark.parametrize("name", NAMES)
def test_volume_takes_pressure_then_temperature_and_temperature_takes_pressure_then_volume(name):
    eos = MODELS[name]
    for v, t in STATES:
        p = eos.evaluate_scalar("pressure", v, t)
        assert eos.evaluate_scalar("volume", p, t) == pytest.approx(v, rel=1e-9)
        assert eos.evaluate_scalar("temperature", p, v) == pytest.approx(t, rel=1e-7)
        # Every other quantity reads (volume, temperature): the pressure is the thermal
        # pressure plus the reference pressure at that volume (the reference-state model
        # re-references its isotherm at T instead).
        if name != "ThermalReferenceStateEOS":
            assert p == pytest.approx(eos.evaluate_scalar("thermal_pressure", v, t) + REFERENCES[name].pressure_scalar(v),
                                      rel=1e-14, abs=1e-12)


@pytest.mark.parametrize("name", [n for n in NAMES if VARIANTS[n][2]])
def test_volume_only_quantities_ignore_the_second_argument(name):
    eos = MODELS[name]
    for quantity in ("gruneisen_parameter", "characteristic_temperature"):
        if quantity not in accepted(name):
            continue
        expected = eos.evaluate_scalar(quantity, 9.3, 1000.0)
        for second in (math.nan, -1.0, math.inf, 0.0):
            assert eos.evaluate_scalar(quantity, 9.3, second) == expected


@pytest.mark.parametrize("name", ["DorogokupetsOganov2007", "DebyeAnharmonicHelmholtz"])
def test_thermodynamic_gruneisen_parameter_reads_the_temperature(name):
    eos = MODELS[name]
    with pytest.raises(errors.EosValidationError) as info:
        eos.evaluate_scalar("gruneisen_parameter", 9.3, math.nan)
    assert info.value.field == "temperature"


# ---------------------------------------------------------------- identities over BM3

@pytest.mark.parametrize("name", [n for n in NAMES if VARIANTS[n][3]])
def test_thermal_pressure_vanishes_at_the_reference_temperature(name):
    eos = MODELS[name]
    for v in (8.0, 9.5, 10.0, 10.4):
        assert eos.evaluate_scalar("thermal_pressure", v, TR) == 0.0
        assert eos.evaluate_scalar("pressure", v, TR) == REFERENCES[name].pressure_scalar(v)


@pytest.mark.parametrize("name", NAMES)
def test_thermal_pressure_increment_vanishes_at_the_reference_temperature(name):
    eos = MODELS[name]
    for v in (8.0, 9.5, 10.4):
        assert eos.evaluate_scalar("thermal_pressure_increment", v, TR) == 0.0
        # f_dac = 0 solves P(V, T) = P exactly as "volume" does.
        p = eos.evaluate_scalar("pressure", v, 1100.0)
        assert eos.volume_with_dac_confinement_scalar(p, 1100.0, 0.0) == eos.evaluate_scalar("volume", p, 1100.0)


def central(f, x, h):
    return (f(x + h) - f(x - h)) / (2.0 * h)


@pytest.mark.parametrize("name", NAMES)
def test_maxwell_relation_dP_dT_equals_alpha_K(name):
    eos = MODELS[name]
    for v, t in STATES:
        dp_dt = central(lambda x: eos.evaluate_scalar("pressure", v, x), t, 1e-3 * t)
        alpha = eos.evaluate_scalar("thermal_expansivity", v, t)
        k_t = eos.evaluate_scalar("bulk_modulus", v, t)
        assert alpha * k_t == pytest.approx(dp_dt, rel=1e-5, abs=1e-12)
        assert k_t == pytest.approx(-v * central(lambda x: eos.evaluate_scalar("pressure", x, t), v, 1e-4 * v),
                                    rel=1e-6)
        assert eos.evaluate_scalar("isothermal_compressibility", v, t) == 1.0 / k_t


@pytest.mark.parametrize("name", [n for n in NAMES if caloric(n)])
def test_heat_capacities_and_adiabatic_modulus(name):
    eos = MODELS[name]
    for v, t in STATES:
        cv = eos.evaluate_scalar("heat_capacity_v", v, t)
        cp = eos.evaluate_scalar("heat_capacity_p", v, t)
        alpha = eos.evaluate_scalar("thermal_expansivity", v, t)
        k_t = eos.evaluate_scalar("bulk_modulus", v, t)
        assert cp - cv == pytest.approx(alpha * alpha * k_t * v * t * 1e4, rel=1e-9)
        assert eos.evaluate_scalar("adiabatic_bulk_modulus", v, t) == pytest.approx(k_t * cp / cv, rel=1e-12)
        assert eos.evaluate_scalar("molar_heat_capacity_v", v, t) == cv
        assert eos.evaluate_scalar("molar_heat_capacity_p", v, t) == cp


@pytest.mark.parametrize("name", ["AsymptoticPowerLawMieGruneisenDebye", "VariableQMieGruneisenDebye",
                                  "MieGruneisenDebye", "MieGruneisenEinstein", "HollandPowellThermalPressure",
                                  "ThermalModifiedTait"])
def test_thermodynamic_gruneisen_parameter_equals_the_model_gamma(name):
    eos = MODELS[name]
    for v, t in STATES:
        thermo = 1e4 * v * eos.evaluate_scalar("thermal_expansivity", v, t) * eos.evaluate_scalar("bulk_modulus", v, t)
        thermo /= eos.evaluate_scalar("heat_capacity_v", v, t)
        assert thermo == pytest.approx(eos.evaluate_scalar("gruneisen_parameter", v, t), rel=1e-5)


@pytest.mark.parametrize("name,cvmax", [
    ("MieGruneisenDebye", 6.0 * R),
    ("MieGruneisenEinstein", 6.0 * R),
    ("AsymptoticPowerLawMieGruneisenDebye", 6.0 * R),
    ("VariableQMieGruneisenDebye", 6.0 * R),
    ("HollandPowellThermalPressure", 6.0 * R),
    ("ThermalModifiedTait", 6.0 * R),
])
def test_heat_capacity_reaches_its_classical_limit(name, cvmax):
    eos = MODELS[name]
    assert eos.evaluate_scalar("heat_capacity_v", 9.5, 1e6) == pytest.approx(cvmax, rel=1e-6)
    assert eos.evaluate_scalar("heat_capacity_v", 9.5, 30.0) < 0.2 * cvmax


def test_debye_values_against_independent_references():
    eos = mie_gruneisen_debye()
    cvmax = 6.0 * R
    # Cv/3nR of the Debye model at theta/T = 1 and the Debye function D3(1).
    assert eos.evaluate_scalar("heat_capacity_v", V0, THETA0) / cvmax == pytest.approx(0.9517321357, rel=1e-9)
    assert eos.evaluate_scalar("thermal_energy", V0, THETA0) == pytest.approx(THETA0 * cvmax * 0.6744155640778147,
                                                                              rel=1e-12)
    assert eos.evaluate_scalar("characteristic_temperature", V0, math.nan) == THETA0
    # The Einstein heat capacity of the Holland-Powell form at T = theta.
    hp = MODELS["HollandPowellThermalPressure"]
    assert hp.evaluate_scalar("heat_capacity_v", 9.0, 500.0) == pytest.approx(6.0 * R * 0.9206735942, rel=1e-9)


def test_cvmax_none_equals_omitted_and_a_given_cvmax_sets_the_limit():
    plain = mie_gruneisen_debye()
    explicit_none = mie_gruneisen_debye(cvmax=None)
    for q in ("heat_capacity_v", "pressure", "thermal_energy"):
        assert plain.evaluate_scalar(q, 9.5, 2000.0) == explicit_none.evaluate_scalar(q, 9.5, 2000.0)
    assert plain.evaluate_scalar("heat_capacity_v", 9.5, 1e7) == pytest.approx(3 * 2.0 * R, rel=1e-8)
    own = mie_gruneisen_debye(cvmax=40.0)
    assert own.evaluate_scalar("heat_capacity_v", 9.5, 1e7) == pytest.approx(40.0, rel=1e-8)
    for bad in (0.0, -1.0, math.inf, math.nan):
        with pytest.raises(errors.EosValidationError) as info:
            mie_gruneisen_debye(cvmax=bad)
        assert info.value.field == "Cvmax"
        assert str(info.value) == "invalid parameter Cvmax: must be positive and finite"
    with pytest.raises(TypeError):
        mie_gruneisen_debye(cvmax="40")


@pytest.mark.parametrize("reference", ["reference_temperature", "reference_isentrope", "absolute_zero"])
def test_mie_gruneisen_debye_references(reference):
    eos = mie_gruneisen_debye(thermal_pressure_reference=reference)
    vib = eos.evaluate_scalar("vibrational_pressure", 9.5, 1500.0)
    p_th = eos.evaluate_scalar("thermal_pressure", 9.5, 1500.0)
    if reference == "absolute_zero":
        assert p_th == vib
    elif reference == "reference_temperature":
        assert p_th == pytest.approx(vib - eos.evaluate_scalar("vibrational_pressure", 9.5, TR), rel=1e-12)
    # Whatever the reference, the increment from tr is the same physics.
    base = mie_gruneisen_debye()
    assert eos.evaluate_scalar("thermal_pressure_increment", 9.5, 1500.0) == pytest.approx(
        base.evaluate_scalar("thermal_pressure", 9.5, 1500.0), rel=1e-10)


def test_anharmonic_debye_free_energy_derivatives():
    eos = MODELS["DebyeAnharmonicHelmholtz"]
    f = lambda v, t: eos.evaluate_scalar("helmholtz_free_energy", v, t)
    for v, t in STATES:
        assert eos.evaluate_scalar("entropy", v, t) == pytest.approx(-central(lambda x: f(v, x), t, 1e-3 * t), rel=1e-6)
        assert eos.evaluate_scalar("pressure", v, t) == pytest.approx(
            -central(lambda x: f(x, t), v, 1e-4 * v) / 1e4, rel=1e-6, abs=1e-6)
        assert eos.evaluate_scalar("internal_energy", v, t) == pytest.approx(
            f(v, t) + t * eos.evaluate_scalar("entropy", v, t), rel=1e-10)


def test_dorogokupets_oganov_absolute_pressure_is_minus_dF_dV():
    eos = MODELS["DorogokupetsOganov2007"]
    f = lambda v, t: eos.evaluate_scalar("thermal_helmholtz_free_energy", v, t)
    for v, t in STATES:
        assert eos.evaluate_scalar("absolute_thermal_pressure", v, t) == pytest.approx(
            -central(lambda x: f(x, t), v, 1e-4 * v) / 1e4, rel=1e-6)
        s = eos.evaluate_scalar("thermal_entropy", v, t)
        assert s == pytest.approx(-central(lambda x: f(v, x), t, 1e-3 * t), rel=1e-6)
        assert eos.evaluate_scalar("thermal_energy", v, t) == pytest.approx(f(v, t) + t * s, rel=1e-10)
        # The reference-temperature thermal pressure is the difference of the absolute ones.
        assert eos.evaluate_scalar("thermal_pressure", v, t) == pytest.approx(
            eos.evaluate_scalar("absolute_thermal_pressure", v, t) - eos.evaluate_scalar("absolute_thermal_pressure", v, TR),
            rel=1e-10)


def test_linear_thermal_pressure_is_exact():
    eos = MODELS["LinearThermalPressure"]
    for v in (7.0, 9.5, 11.0):
        for t in (1.0, 299.0, TR, 301.0, 2500.0):
            for q in ("thermal_pressure", "thermal_pressure_increment"):
                assert eos.evaluate_scalar(q, v, t) == (t - TR) * 0.006
    assert eos.evaluate_scalar("thermal_pressure", 9.0, 200.0) < 0.0
    for v in (math.nan, 0.0, -1.0):
        with pytest.raises(errors.EosValidationError) as info:
            eos.evaluate_scalar("thermal_pressure", v, math.nan)
        assert info.value.field == "volume"
    # A temperature from a pressure: a bracket end with a zero residual is the root itself.
    unit = ThermalEos.linear_thermal_pressure(BM3, TR, 1.0)
    assert unit.evaluate_scalar("temperature", BM3.pressure_scalar(V0) - 60.0, V0) == 240.0
    assert eos.evaluate_scalar("temperature", BM3.pressure_scalar(9.0) - 0.36, 9.0) == pytest.approx(240.0, rel=1e-12)


def test_dewaele_characteristic_temperature_and_gamma_at_v0():
    eos = MODELS["Dewaele2006"]
    assert eos.evaluate_scalar("characteristic_temperature", V0, math.nan) == THETA0
    assert eos.evaluate_scalar("gruneisen_parameter", V0, math.nan) == 1.5
    # gamma = gamma_inf + (gamma0 - gamma_inf) x^beta, decreasing under compression.
    assert eos.evaluate_scalar("gruneisen_parameter", 8.0, 1.0) == pytest.approx(0.5 + 1.0 * 0.8 ** 2.0, rel=1e-15)
    parts = sum(eos.evaluate_scalar(q, 9.0, 1500.0) for q in (
        "vibrational_pressure_increment", "anharmonic_pressure_increment", "electronic_pressure_increment"))
    assert parts == pytest.approx(eos.evaluate_scalar("thermal_pressure_increment", 9.0, 1500.0), rel=1e-12)


# ---------------------------------------------------------------- closed forms and their checks

@pytest.mark.parametrize("name", ["MieGruneisenDebye", "MieGruneisenEinstein"])
def test_mie_gruneisen_gamma(name):
    eos = MODELS[name]
    assert eos.evaluate_scalar("gruneisen_parameter", V0, math.nan) == 1.5
    assert eos.evaluate_scalar("gruneisen_parameter", 8.0, 0.0) == 1.5 * math.exp(1.5 * math.log(0.8))
    for v in (0.0, -1.0, math.nan, math.inf):
        with pytest.raises(errors.EosValidationError) as info:
            eos.evaluate_scalar("gruneisen_parameter", v, 300.0)
        assert (info.value.code, info.value.field) == ("eos.invalid_state", "volume")
        assert str(info.value) == "invalid state variable volume: must be positive and finite"


def test_holland_powell_closed_forms_check_volume_then_temperature():
    for name in ("HollandPowellThermalPressure", "ThermalModifiedTait"):
        eos = MODELS[name]
        for v, t, field in [(-1.0, 300.0, "volume"), (-1.0, 0.0, "volume"), (9.0, 0.0, "temperature"),
                            (9.0, math.nan, "temperature")]:
            with pytest.raises(errors.EosValidationError) as info:
                eos.evaluate_scalar("heat_capacity_v", v, t)
            assert info.value.field == field
        assert eos.evaluate_scalar("heat_capacity_v", 1e9, 300.0) == eos.evaluate_scalar("heat_capacity_v", 9.0, 300.0)
    flat = ThermalEos.holland_powell_thermal_pressure(BM3, 298.15, 500.0, 0.0, 2.0)
    for v in (5.0, 10.0, 20.0):
        assert flat.evaluate_scalar("gruneisen_parameter", v, math.nan) == 0.0


def test_power_law_gamma():
    eos = MODELS["AsymptoticPowerLawMieGruneisenDebye"]
    assert eos.evaluate_scalar("gruneisen_parameter", 8.0, 0.0) == pytest.approx(1.5 * (1 + 0.5 * (0.8 ** 2 - 1)),
                                                                                 rel=1e-15)


# ---------------------------------------------------------------- confinement

def test_dac_confinement_checks_in_order():
    eos = MODELS["MieGruneisenDebye"]
    cases = [
        ((5.0, 0.0, 2.0), "temperature", "must be positive and finite"),
        ((5.0, math.nan, math.nan), "temperature", "must be positive and finite"),
        ((5.0, 1000.0, math.nan), "f_dac", "must be finite"),
        ((5.0, 1000.0, math.inf), "f_dac", "must be finite"),
        ((5.0, 1000.0, 1.0), "f_dac", "must lie in [0, 1)"),
        ((5.0, 1000.0, -1e-300), "f_dac", "must lie in [0, 1)"),
        ((math.nan, 1000.0, 0.5), "pressure", "must be finite"),
    ]
    for args, field, reason in cases:
        with pytest.raises(errors.EosValidationError) as info:
            eos.volume_with_dac_confinement_scalar(*args)
        assert (info.value.field, str(info.value)) == (field, f"invalid state variable {field}: {reason}"), args
    assert eos.volume_with_dac_confinement_scalar(5.0, 1000.0, -0.0) == eos.evaluate_scalar("volume", 5.0, 1000.0)


@pytest.mark.parametrize("name", NAMES)
def test_dac_confinement_solves_its_equation(name):
    eos = MODELS[name]
    t, f = 1600.0, 0.4
    v = eos.volume_with_dac_confinement_scalar(12.0, t, f)
    residual = eos.evaluate_scalar("pressure", v, t) - f * eos.evaluate_scalar("thermal_pressure_increment", v, t)
    assert residual == pytest.approx(12.0, rel=1e-8)


# ---------------------------------------------------------------- Mie-Grueneisen-family constructors

def eos_error(call):
    with pytest.raises(errors.EosValidationError) as info:
        call()
    assert info.value.code == "eos.invalid_parameter" and info.value.operation == "eos"
    return info.value.field, str(info.value)


def validation_error(call):
    with pytest.raises(errors.ValidationError) as info:
        call()
    assert type(info.value) is errors.ValidationError
    assert info.value.code == "validation.invalid_input"
    assert info.value.operation is None and info.value.field is None
    return str(info.value)


LAW_MESSAGE = "debye_temperature_law must be 'integrated_gruneisen' or 'variable_exponent'"
REFERENCE_MESSAGE = ("thermal_pressure_reference must be 'reference_temperature', 'reference_isentrope', "
                     "or 'absolute_zero'")


def test_mie_gruneisen_debye_options_come_first():
    bad_tr = lambda **kw: ThermalEos.mie_gruneisen_debye(BM3, 0.0, -1.0, 1.5, 1.5, 2.0, **kw)
    assert validation_error(lambda: bad_tr(debye_temperature_law="Variable_Exponent")) == LAW_MESSAGE
    assert validation_error(lambda: bad_tr(debye_temperature_law="variable_exponent ",
                                           thermal_pressure_reference="bogus")) == LAW_MESSAGE
    assert validation_error(lambda: bad_tr(thermal_pressure_reference="absolute-zero")) == REFERENCE_MESSAGE
    assert validation_error(lambda: bad_tr(thermal_pressure_reference="")) == REFERENCE_MESSAGE
    assert eos_error(lambda: bad_tr(debye_temperature_law="variable_exponent")) == (
        "Tr", "invalid parameter Tr: must be positive and finite")
    with pytest.raises(TypeError):
        bad_tr(debye_temperature_law=None)
    variable = mie_gruneisen_debye(debye_temperature_law="variable_exponent")
    assert variable.model_name == "MieGruneisenDebye"
    assert variable.evaluate_scalar("characteristic_temperature", V0, 0.0) == pytest.approx(THETA0, rel=1e-12)


def mgd(*args):
    return lambda: ThermalEos.mie_gruneisen_debye(BM3, *args)


CONSTRUCTOR_FIELD_CASES = [
    # (call, field, reason)
    (mgd(0.0, -1.0, 1.5, 1.5, 2.0), "Tr", "must be positive and finite"),
    (mgd(300.0, 0.0, 1.5, 1.5, 2.0), "theta0", "must be positive and finite"),
    (mgd(300.0, 700.0, math.inf, 1.5, 2.0), "gamma0", "must be finite"),
    (mgd(300.0, 700.0, 1.5, math.nan, 2.0), "q", "must be finite"),
    (mgd(300.0, 700.0, 1.5, 1.5, 0.0), "n", "must be positive and finite"),
    (lambda: ThermalEos.mie_gruneisen_einstein(BM3, 300.0, 600.0, 1.5, 1.5, -2.0), "n", "must be positive and finite"),
    (lambda: ThermalEos.mie_gruneisen_einstein(BM3, math.inf, 600.0, 1.5, 1.5, 2.0), "Tr", "must be positive and finite"),
    (lambda: ThermalEos.variable_q_mie_gruneisen_debye(BM3, 300.0, 600.0, 1.5, 1.5, math.inf, 2.0), "q1",
     "must be finite"),
    (lambda: ThermalEos.variable_q_mie_gruneisen_debye(BM3, 300.0, 600.0, 1.5, math.nan, 1.0, 2.0), "q0",
     "must be finite"),
    (lambda: ThermalEos.asymptotic_power_law_mie_gruneisen_debye(BM3, 0.0, 700.0, 1.5, 1.0 + 2 ** -52, 2.0, 2.0), "a",
     "must lie between zero and one"),
    (lambda: ThermalEos.asymptotic_power_law_mie_gruneisen_debye(BM3, 0.0, 700.0, 1.5, -1e-300, 2.0, 2.0), "a",
     "must lie between zero and one"),
    (lambda: ThermalEos.asymptotic_power_law_mie_gruneisen_debye(BM3, 0.0, 700.0, 1.5, math.nan, 2.0, 2.0), "a",
     "must be finite"),
    (lambda: ThermalEos.asymptotic_power_law_mie_gruneisen_debye(BM3, 300.0, 700.0, 1.5, 0.5, math.inf, 2.0), "b",
     "must be finite"),
    (lambda: ThermalEos.debye_quadratic_thermal_pressure(BM3, 300.0, 700.0, 1.5, 1.2, 2.0, math.inf, 1.0), "A",
     "must be finite"),
    (lambda: ThermalEos.debye_quadratic_thermal_pressure(BM3, 300.0, 700.0, 1.5, 1.2, 2.0, 1e-6, math.nan), "m",
     "must be finite"),
    (lambda: ThermalEos.debye_quadratic_thermal_pressure(BM3, 300.0, 700.0, 1.5, 1.2, 0.0, math.inf, 1.0), "n",
     "must be positive and finite"),
    (lambda: ThermalEos.debye_anharmonic_helmholtz(BM3, 0.0, 700.0, 1.5, 1.2, 1e-3, -1.0, 1.0), "b2",
     "must be nonnegative"),
    (lambda: ThermalEos.debye_anharmonic_helmholtz(BM3, 0.0, 700.0, 1.5, 1.2, 1e-3, math.nan, 1.0), "b2",
     "must be finite"),
    (lambda: ThermalEos.debye_anharmonic_helmholtz(BM3, 300.0, 700.0, 1.5, 1.2, 1e-3, 0.0, math.inf), "b3",
     "must be finite"),
    (lambda: ThermalEos.holland_powell_thermal_pressure(BM3, 300.0, 0.0, 3e-5, 2.0), "theta",
     "must be positive and finite"),
    (lambda: ThermalEos.holland_powell_thermal_pressure(BM3, 300.0, 500.0, math.nan, 2.0), "alpha0", "must be finite"),
    (lambda: ThermalEos.thermal_modified_tait(modified_tait_reference(), 300.0, 0.0, 3e-5, 2.0), "theta",
     "must be positive and finite"),
    (lambda: ThermalEos.thermal_modified_tait(modified_tait_reference(), -300.0, 0.0, 3e-5, 2.0), "Tr",
     "must be positive and finite"),
]


@pytest.mark.parametrize("call,field,reason", CONSTRUCTOR_FIELD_CASES)
def test_constructor_checks_report_the_first_bad_field(call, field, reason):
    assert eos_error(call) == (field, f"invalid parameter {field}: {reason}")


def test_power_law_a_bounds_are_inclusive_and_b2_zero_passes():
    for a in (0.0, 1.0, -0.0):
        ThermalEos.asymptotic_power_law_mie_gruneisen_debye(BM3, 300.0, 700.0, 1.5, a, 2.0, 2.0)
    ThermalEos.debye_anharmonic_helmholtz(BM3, 300.0, 700.0, 1.5, 1.2, 1e-3, 0.0, 1.0)
    ThermalEos.debye_anharmonic_helmholtz(BM3, 300.0, 700.0, 1.5, 1.2, 1e-3, -0.0, 1.0)


def test_thermal_modified_tait_needs_a_modified_tait_reference_before_any_number():
    for ref in (BM3, RtEos.vinet(10.0, 160.0, 4.0), RtEos.holzapfel(10.0, 160.0, 4.0, 2.0, 20.0)):
        with pytest.raises(errors.ConfigurationError) as info:
            ThermalEos.thermal_modified_tait(ref, math.nan, 0.0, math.inf, -1.0)
        assert type(info.value) is errors.ConfigurationError
        assert str(info.value) == "ThermalModifiedTait requires a ModifiedTait EOS"
        assert (info.value.code, info.value.operation, info.value.field) == ("configuration.invalid", None, None)
    tait = ThermalEos.thermal_modified_tait(modified_tait_reference(), 300.0, 500.0, 3e-5, 2.0)
    hp = ThermalEos.holland_powell_thermal_pressure(modified_tait_reference(), 300.0, 500.0, 3e-5, 2.0)
    assert (tait.model_name, hp.model_name) == ("ThermalModifiedTait", "HollandPowellThermalPressure")
    for q in ("pressure", "heat_capacity_p", "gruneisen_parameter"):
        assert tait.evaluate_scalar(q, 9.5, 1200.0) == pytest.approx(hp.evaluate_scalar(q, 9.5, 1200.0), rel=1e-12)


def test_holland_powell_with_a_huge_theta_over_tr_is_non_finite():
    for build in (ThermalEos.holland_powell_thermal_pressure, ThermalEos.thermal_modified_tait):
        ref = modified_tait_reference()
        with pytest.raises(errors.EosNumericalError) as info:
            build(ref, 1.0, 746.0, 3e-5, 2.0)
        assert (info.value.code, info.value.field) == ("eos.non_finite_result", None)
        build(ref, 1.0, 700.0, 3e-5, 2.0)


def test_rt_eos_argument_must_be_an_rt_eos():
    thermal = MODELS["MieGruneisenDebye"]
    for bad in (thermal, None, 10.0, RtEos):
        with pytest.raises(TypeError):
            ThermalEos.mie_gruneisen_debye(bad, 300.0, 700.0, 1.5, 1.5, 2.0)
        with pytest.raises(TypeError):
            ThermalEos.thermal_modified_tait(bad, 300.0, 700.0, 3e-5, 2.0)
        with pytest.raises(TypeError):
            ThermalEos.linear_thermal_pressure(bad, 300.0, 0.01)
    with pytest.raises(TypeError):
        ThermalEos.mie_gruneisen_debye(BM3, None, 700.0, 1.5, 1.5, 2.0)
    with pytest.raises(TypeError):
        ThermalEos.mie_gruneisen_debye(BM3, 300.0, 700.0, 1.5, 1.5, 2.0, 3.0)   # the law must be a str
    with pytest.raises(OverflowError):
        ThermalEos.mie_gruneisen_debye(BM3, 10 ** 400, 700.0, 1.5, 1.5, 2.0)
    # Conversion comes before every check: a bad type after a bad value is still TypeError.
    with pytest.raises(TypeError):
        ThermalEos.mie_gruneisen_debye(BM3, -1.0, 700.0, 1.5, 1.5, "2")


# ---------------------------------------------------------------- the other seven constructors

def dewaele(*, gamma0=1.5, tr=TR, **kw):
    return ThermalEos.dewaele_2006(BM3, tr, THETA0, gamma0, 0.5, 2.0, 2e-5, 1.5, 5e-5, 1.2, 2.0, **kw)


def test_dewaele_options():
    default = dewaele()
    same = dewaele(thermal_pressure_reference="reference_temperature", zero_point_pressure="omitted")
    assert default.evaluate_scalar("thermal_pressure", 9.0, 1500.0) == same.evaluate_scalar("thermal_pressure", 9.0, 1500.0)
    assert default.evaluate_scalar("thermal_pressure", 9.0, TR) == 0.0
    absolute = dewaele(thermal_pressure_reference="absolute_zero")
    with_zero_point = dewaele(thermal_pressure_reference="absolute_zero", zero_point_pressure="included")
    assert absolute.evaluate_scalar("thermal_pressure", 9.0, TR) > 0.0
    zp = with_zero_point.evaluate_scalar("thermal_pressure", 9.0, TR) - absolute.evaluate_scalar("thermal_pressure", 9.0, TR)
    # The zero-point pressure (9/8) n R gamma theta / V in GPa.
    gamma = absolute.evaluate_scalar("gruneisen_parameter", 9.0, 0.0)
    theta = absolute.evaluate_scalar("characteristic_temperature", 9.0, 0.0)
    assert zp == pytest.approx(9.0 / 8.0 * 2.0 * R * gamma * theta / 9.0 / 1e4, rel=1e-9)


@pytest.mark.parametrize("kw,message", [
    ({"thermal_pressure_reference": "reference_isentrope"}, "invalid Dewaele2006 thermal_pressure_reference"),
    ({"thermal_pressure_reference": "Absolute_zero"}, "invalid Dewaele2006 thermal_pressure_reference"),
    ({"thermal_pressure_reference": "absolute_zero "}, "invalid Dewaele2006 thermal_pressure_reference"),
    ({"thermal_pressure_reference": "x", "zero_point_pressure": "y"}, "invalid Dewaele2006 thermal_pressure_reference"),
    ({"zero_point_pressure": "Included"}, "invalid zero_point_pressure"),
    ({"zero_point_pressure": ""}, "invalid zero_point_pressure"),
    ({"zero_point_pressure": "\udcff"}, "invalid zero_point_pressure"),
])
def test_dewaele_option_strings_raise_the_plain_value_error(kw, message):
    for gamma0 in (1.5, 0.0):     # before every numeric check
        with pytest.raises(ValueError) as info:
            dewaele(gamma0=gamma0, **kw)
        assert type(info.value) is ValueError
        assert info.value.args == (message,)


def test_dewaele_inclusion_rule_runs_after_the_numeric_checks():
    assert eos_error(lambda: dewaele(zero_point_pressure="included")) == (
        "zero_point_pressure", "invalid parameter zero_point_pressure: inclusion requires absolute_zero")
    assert eos_error(lambda: dewaele(gamma0=0.0, zero_point_pressure="included"))[0] == "gamma0"
    assert eos_error(lambda: dewaele(tr=0.0, gamma0=math.nan))[0] == "gamma0"
    assert eos_error(lambda: dewaele(tr=0.0))[0] == "Tr"
    assert eos_error(lambda: ThermalEos.dewaele_2006(BM3, TR, THETA0, 1.5, 1.6, 2.0, 0, 1, 0, 1, 2))[1] == \
        "invalid parameter gamma_inf: must not exceed gamma0"
    with pytest.raises(TypeError):
        dewaele(zero_point_pressure=None)


DO_ARGS = [TR, 500.0, 2.0, 1.5, 800.0, 1.5, 1.5, 300.0, 1.5, 700.0, 1.5, 1.5, 0.6, 1.8, 15.0, 5.0, 50.0, 1.2,
           30000.0, 2.0, 2.0]


def test_dorogokupets_oganov_multiplicities():
    def with_m(m_b1, n=2.0):
        args = list(DO_ARGS)
        args[3] = m_b1
        args[-1] = n
        return ThermalEos.dorogokupets_oganov_2007(BM3, *args)

    with_m(1.5 + 0.004)
    with_m(1.5 - 0.0049)
    for m in (1.5 + 0.0051, 1.0):
        assert eos_error(lambda: with_m(m)) == (
            "oscillator multiplicities", "invalid parameter oscillator multiplicities: must sum to three times the atom count")
    args = list(DO_ARGS)
    args[1] = 0.0   # theta_B1
    assert eos_error(lambda: ThermalEos.dorogokupets_oganov_2007(BM3, *args))[0] == "theta_B1"
    args = list(DO_ARGS)
    args[19] = math.inf   # defect_S
    assert eos_error(lambda: ThermalEos.dorogokupets_oganov_2007(BM3, *args))[0] == "defect_S"


MO_ARGS = [TR, 300.0, 3.0, 700.0, 2.0, 0.05, 1.5, 10.0, 3.0, 1.5, 20.0]
MO_KW = dict(beta=0.5, qbo=500.0, d=2.0, mb=1.0, qb1o=900.0, d1=1.5, mb1=0.5)


@pytest.mark.parametrize("method", ["multi_oscillator_gruneisen", "sokolova2016"])
def test_multi_oscillator_atom_count(method):
    build = getattr(ThermalEos, method)
    holz = RtEos.holzapfel(10.0, 160.0, 4.0, 3.0, 20.0)
    implicit = build(holz, *MO_ARGS, **MO_KW)
    explicit = build(holz, *MO_ARGS, **MO_KW, n=3.0)
    other = build(holz, *MO_ARGS, **MO_KW, n=2.0)     # a given n is used unchanged
    for v, t in STATES:
        assert implicit.evaluate_scalar("pressure", v, t) == explicit.evaluate_scalar("pressure", v, t)
        assert implicit.evaluate_scalar("pressure", v, t) != other.evaluate_scalar("pressure", v, t)
    # Without n over a non-Holzapfel reference: ValidationError before any parameter check.
    bad = list(MO_ARGS)
    bad[0] = -1.0
    for args in (MO_ARGS, bad):
        for n in ({}, {"n": None}):
            assert validation_error(lambda: build(BM3, *args, **n)) == "n is required for the generic multi-oscillator model"
    assert eos_error(lambda: build(holz, *bad))[0] == "Tr"
    with pytest.raises(TypeError):
        build(BM3, *MO_ARGS, beta=None, n=2.0)
    with pytest.raises(TypeError) as info:
        build(BM3, *MO_ARGS[:-1])
    assert method in str(info.value)


def test_sokolova2016_builds_the_multi_oscillator_model():
    a = ThermalEos.multi_oscillator_gruneisen(BM3, *MO_ARGS, **MO_KW, n=2.0)
    b = ThermalEos.sokolova2016(BM3, *MO_ARGS, **MO_KW, n=2.0)
    assert a.model_name == b.model_name == "MultiOscillatorGruneisenThermalEOS"
    for q in ("pressure", "thermal_pressure", "bulk_modulus", "thermal_expansivity"):
        for v, t in STATES:
            assert a.evaluate_scalar(q, v, t) == b.evaluate_scalar(q, v, t)
    p = a.evaluate_scalar("pressure", 9.0, 1700.0)
    assert a.evaluate_scalar("temperature", p, 9.0) == b.evaluate_scalar("temperature", p, 9.0)


def multi_oscillator_field_cases():
    names = ["Tr", "QE1o", "mE1", "QE2o", "mE2", "delta", "t", "a_0", "m", "g", "e_0"]
    kinds = ["pos", "pos", "weight", "pos", "weight", "fin", "fin", "fin", "fin", "fin", "fin"]
    for i, (field, kind) in enumerate(zip(names, kinds)):
        args = list(MO_ARGS)
        args[i] = -1.0 if kind != "fin" else math.nan
        reason = {"pos": "must be positive and finite", "weight": "must not be negative",
                  "fin": "must be finite"}[kind]
        yield args, {}, field, reason
    for key, field, value, reason in [("qbo", "QBo", 0.0, "must be positive and finite"),
                                      ("mb1", "mb1", -1.0, "must not be negative"),
                                      ("beta", "beta", math.inf, "must be finite"),
                                      ("n", "n", 0.0, "must be positive and finite")]:
        yield list(MO_ARGS), {key: value}, field, reason


@pytest.mark.parametrize("args,kw,field,reason", list(multi_oscillator_field_cases()))
def test_multi_oscillator_parameter_checks(args, kw, field, reason):
    kw = {"n": 2.0, **kw}
    assert eos_error(lambda: ThermalEos.multi_oscillator_gruneisen(BM3, *args, **kw)) == (
        field, f"invalid parameter {field}: {reason}")


def trs(ref=BM3, **kw):
    return ThermalEos.thermal_reference_state(ref, TR, 3e-5, kw.pop("dk_dt", -0.02), **kw)


# (keywords, None when accepted, else the (field, reason) or the ValidationError text)
REFERENCE_STATE_CASES = [
    ({}, None),
    ({"thermal_expansion_law": "constant", "reference_volume_law": "linear_temperature"}, None),
    ({"thermal_expansion_law": "constant", "reference_volume_law": "berman"},
     ("reference_volume_law", "Berman volume requires linear-temperature expansivity configuration")),
    ({"thermal_expansion_law": "constant", "alpha1": 1e-8}, ("alpha1", "must be zero for constant thermal expansion")),
    ({"thermal_expansion_law": "linear_temperature", "alpha1": 1e-8}, None),
    ({"thermal_expansion_law": "linear_temperature", "alpha1": 1e-8, "reference_volume_law": "berman"}, None),
    ({"thermal_expansion_law": "linear_temperature", "reference_volume_law": "linear_temperature"},
     ("reference_volume_law", "linear temperature volume requires constant expansivity configuration")),
    ({"thermal_expansion_law": "linear_reference_temperature", "alpha1": -1e-8}, None),
    ({"thermal_expansion_law": "linear_reference_temperature", "reference_volume_law": "berman"},
     ("reference_volume_law", "Berman volume requires linear-temperature expansivity configuration")),
    ({"thermal_expansion_law": "linear_reference_temperature", "reference_volume_law": "linear_temperature"},
     ("reference_volume_law", "linear temperature volume requires constant expansivity configuration")),
    ({"bulk_modulus_law": "reciprocal_cubic", "dk_dt": 0.0}, None),
    ({"bulk_modulus_law": "reciprocal_cubic", "dk_dt": 0.0, "beta1": 1e-5, "beta2": -1e-9, "beta3": 1e-13}, None),
    ({"bulk_modulus_law": "reciprocal_cubic"}, ("dK_dT", "must be zero with cubic compressibility")),
    ({"bulk_modulus_law": "reciprocal_cubic", "beta3": math.nan}, ("compressibility coefficient", "must be finite")),
    ({"beta1": -0.0, "beta2": -0.0, "beta3": 0.0}, None),
    ({"beta2": 1e-9}, "invalid bulk_modulus_law or unused beta coefficients"),
    ({"beta3": math.nan}, "invalid bulk_modulus_law or unused beta coefficients"),
    ({"bulk_modulus_law": "Reciprocal_cubic"}, "invalid bulk_modulus_law or unused beta coefficients"),
    ({"bulk_modulus_law": "bogus", "thermal_expansion_law": "bogus", "reference_volume_law": "bogus"},
     "invalid bulk_modulus_law or unused beta coefficients"),
    ({"thermal_expansion_law": "linear", "reference_volume_law": "bogus"},
     "thermal_expansion_law must be 'constant', 'linear_temperature', or 'linear_reference_temperature'"),
    ({"reference_volume_law": "Berman", "alpha1": math.nan},
     "reference_volume_law must be 'integrated_expansivity', 'linear_temperature', or 'berman'"),
    ({"kprime_log_coefficient": 0.01}, None),
    ({"kprime_log_coefficient": math.inf}, ("kprime_log_coefficient", "must be finite")),
    ({"dkprime_dt": math.nan}, ("dKprime_dT", "must be finite")),
]


@pytest.mark.parametrize("kw,outcome", REFERENCE_STATE_CASES)
def test_thermal_reference_state_combinations(kw, outcome):
    if outcome is None:
        eos = trs(**kw)
        assert eos.model_name == "ThermalReferenceStateEOS"
        assert math.isfinite(eos.evaluate_scalar("pressure", 9.5, 1200.0))
        if "bulk_modulus_law" not in kw:      # exactly the reference model at tr under the linear K law
            assert eos.evaluate_scalar("pressure", 9.5, TR) == BM3.pressure_scalar(9.5)
    elif isinstance(outcome, str):
        assert validation_error(lambda: trs(**kw)) == outcome
    else:
        field, reason = outcome
        assert eos_error(lambda: trs(**kw)) == (field, f"invalid parameter {field}: {reason}")


def test_thermal_reference_state_pressure_derivative_shift_needs_a_shiftable_reference():
    bm2 = RtEos.bm2(10.0, 160.0)
    message = "invalid parameter kprime_log_coefficient: reference EOS does not support a pressure-derivative shift"
    assert eos_error(lambda: trs(bm2, dkprime_dt=0.001)) == ("kprime_log_coefficient", message)
    assert eos_error(lambda: trs(bm2, kprime_log_coefficient=0.001)) == ("kprime_log_coefficient", message)
    trs(BM3, dkprime_dt=0.001, kprime_log_coefficient=0.001)
    # Zero coefficients are accepted over every isothermal model.
    for ref in (bm2, RtEos.holzapfel(10.0, 160.0, 4.0, 2.0, 20.0), RtEos.density_polynomial_3(10.0, 1.0, 0.0, 1.0, 0.0, 1.0),
                modified_tait_reference(), RtEos.natural_strain4(10.0, 160.0, 4.0, -0.03)):
        trs(ref, dkprime_dt=-0.0, kprime_log_coefficient=0.0)


def test_thermal_reference_state_defaults():
    eos = trs()
    explicit = ThermalEos.thermal_reference_state(BM3, TR, 3e-5, -0.02, 0.0, "constant", "integrated_expansivity",
                                                  "linear_temperature", 0.0, 0.0, 0.0, 0.0, 0.0)
    for v, t in STATES:
        assert eos.evaluate_scalar("pressure", v, t) == explicit.evaluate_scalar("pressure", v, t)
    # Constant expansion with the integrated volume law: at P = 0 the volume follows
    # V0 exp(alpha0 (T - tr)) (the reference BM3 is re-referenced at T).
    assert eos.evaluate_scalar("volume", 0.0, 1300.0) == pytest.approx(V0 * math.exp(3e-5 * 1000.0), rel=1e-9)


@pytest.mark.parametrize("method,args,field,reason", [
    ("linear_thermal_pressure", (0.0, 0.01), "Tr", "must be positive and finite"),
    ("linear_thermal_pressure", (300.0, math.inf), "alpha_KT", "must be finite"),
    ("log_volume_thermal_pressure", (300.0, math.nan, 0.0), "alpha_KT_ref", "must be finite"),
    ("log_volume_thermal_pressure", (300.0, 0.0, -math.inf), "dK_dT_V", "must be finite"),
    ("second_order_taylor_thermal_pressure", (300.0, 0.0, 0, 0, 0, math.inf, 0, math.nan), "c3", "must be finite"),
    ("second_order_taylor_thermal_pressure", (300.0, math.nan, math.nan, 0, 0, 0, 0, 0), "eta0", "must be finite"),
    ("second_order_taylor_thermal_pressure", (-1.0, math.nan, 0, 0, 0, 0, 0, 0), "Tr", "must be positive and finite"),
])
def test_simple_thermal_pressure_constructors(method, args, field, reason):
    assert eos_error(lambda: getattr(ThermalEos, method)(BM3, *args)) == (field, f"invalid parameter {field}: {reason}")


def test_simple_thermal_pressure_constructors_accept_any_finite_coefficient():
    neg = ThermalEos.linear_thermal_pressure(BM3, TR, -0.004)
    assert neg.evaluate_scalar("thermal_pressure", 9.0, 400.0) == (400.0 - TR) * -0.004
    log = MODELS["LogVolumeThermalPressure"]
    assert log.evaluate_scalar("thermal_pressure", 8.0, 1300.0) == pytest.approx(
        (0.006 + 0.02 * math.log(V0 / 8.0)) * 1000.0, rel=1e-14)
    ThermalEos.second_order_taylor_thermal_pressure(BM3, TR, 0, 0, 0, 0, 0, 0, 0)


# ---------------------------------------------------------------- surface

CONSTRUCTOR_SIGNATURES = {
    "debye_anharmonic_helmholtz": "(rt_eos, tr, theta0, gamma0, q, b1, b2, b3)",
    "debye_quadratic_thermal_pressure": "(rt_eos, tr, theta0, gamma0, q, n, a, m)",
    "mie_gruneisen_debye": '(rt_eos, tr, theta0, gamma0, q, n, debye_temperature_law="integrated_gruneisen", '
                           'thermal_pressure_reference="reference_temperature", cvmax=None)',
    "mie_gruneisen_einstein": "(rt_eos, tr, theta0, gamma0, q, n)",
    "asymptotic_power_law_mie_gruneisen_debye": "(rt_eos, tr, theta0, gamma0, a, b, n)",
    "variable_q_mie_gruneisen_debye": "(rt_eos, tr, theta0, gamma0, q0, q1, n)",
    "dewaele_2006": '(rt_eos, tr, theta0, gamma0, gamma_inf, beta, anharmonic_a, anharmonic_m, electronic_e, '
                    'electronic_g, n, thermal_pressure_reference="reference_temperature", '
                    'zero_point_pressure="omitted")',
    "linear_thermal_pressure": "(rt_eos, tr, alpha_kt)",
    "log_volume_thermal_pressure": "(rt_eos, tr, alpha_kt_ref, dk_dt_v)",
    "second_order_taylor_thermal_pressure": "(rt_eos, tr, eta0, c0, c1, c2, c3, c4, c5)",
    "thermal_reference_state": '(rt_eos, tr, alpha0, dk_dt, alpha1=0.0, thermal_expansion_law="constant", '
                               'reference_volume_law="integrated_expansivity", '
                               'bulk_modulus_law="linear_temperature", beta1=0.0, beta2=0.0, beta3=0.0, '
                               'kprime_log_coefficient=0.0, dkprime_dt=0.0)',
    "thermal_modified_tait": "(rt_eos, tr, theta, alpha0, n)",
    "holland_powell_thermal_pressure": "(rt_eos, tr, theta, alpha0, n)",
    "dorogokupets_oganov_2007": "(rt_eos, tr, theta_b1, d_b1, m_b1, theta_b2, d_b2, m_b2, theta_e1, m_e1, "
                                "theta_e2, m_e2, gamma0, gamma_inf, beta, anharmonic_a, anharmonic_m, "
                                "electronic_e, electronic_g, defect_h, defect_s, n)",
    "multi_oscillator_gruneisen": "(rt_eos, tr, qe1o, me1, qe2o, me2, delta, t, a_0, m, g, e_0, beta=0.0, "
                                  "qbo=1.0, d=1.0, mb=0.0, qb1o=1.0, d1=1.0, mb1=0.0, n=None)",
    "sokolova2016": "(rt_eos, tr, qe1o, me1, qe2o, me2, delta, t, a_0, m, g, e_0, beta=0.0, qbo=1.0, d=1.0, "
                    "mb=0.0, qb1o=1.0, d1=1.0, mb1=0.0, n=None)",
}
METHOD_SIGNATURES = {
    "evaluate_scalar": "($self, quantity, first, second)",
    "evaluate_array": "($self, quantity, first, second)",
    "volume_with_dac_confinement_scalar": "($self, cold_pressure, temperature, f_dac)",
    "volume_with_dac_confinement_array": "($self, cold_pressures, temperatures, f_dac)",
}


def test_method_table_order_and_text_signatures():
    members = [k for k, v in ThermalEos.__dict__.items() if not k.startswith("__")]
    assert members == list(CONSTRUCTOR_SIGNATURES) + list(METHOD_SIGNATURES) + ["model_name"]
    for name, sig in {**CONSTRUCTOR_SIGNATURES, **METHOD_SIGNATURES}.items():
        attr = getattr(ThermalEos, name)
        assert attr.__text_signature__ == sig, name
        assert attr.__doc__ is None
        inspect.signature(attr)      # parseable by the interpreter
    for name in CONSTRUCTOR_SIGNATURES:
        assert isinstance(ThermalEos.__dict__[name], staticmethod)
    assert ThermalEos.__dict__["model_name"].__doc__ is None


def test_keyword_arguments_follow_the_signatures():
    eos = ThermalEos.mie_gruneisen_debye(rt_eos=BM3, tr=TR, theta0=THETA0, gamma0=1.5, q=1.5, n=2.0,
                                         cvmax=None, thermal_pressure_reference="reference_temperature")
    assert eos.evaluate_scalar("pressure", 9.5, 1000.0) == MODELS["MieGruneisenDebye"].evaluate_scalar("pressure", 9.5, 1000.0)
    with pytest.raises(TypeError):
        ThermalEos.mie_gruneisen_debye(BM3, TR, THETA0, 1.5, 1.5, 2.0, Cvmax=10.0)
    with pytest.raises(TypeError):
        ThermalEos.mie_gruneisen_debye(BM3, TR, THETA0, 1.5, 1.5, 2.0, "integrated_gruneisen", "reference_temperature",
                                       None, 1.0)
    with pytest.raises(TypeError):
        ThermalEos.linear_thermal_pressure(BM3, TR, 0.01, tr=TR)
    eos = MODELS["LinearThermalPressure"]
    assert eos.volume_with_dac_confinement_scalar(f_dac=0.5, temperature=900.0, cold_pressure=3.0) == \
        eos.volume_with_dac_confinement_scalar(3.0, 900.0, 0.5)


def test_class_is_closed_and_immutable():
    assert ThermalEos.__module__ == "molvarine._rust"
    assert ThermalEos.__doc__ == "Private native representation of a built-in thermal EOS."
    with pytest.raises(TypeError):
        ThermalEos()
    with pytest.raises(TypeError):
        type("Sub", (ThermalEos,), {})
    eos = MODELS["MieGruneisenDebye"]
    with pytest.raises(AttributeError):
        eos.model_name = "x"
    with pytest.raises(AttributeError):
        eos.anything = 1
    with pytest.raises(TypeError):
        import weakref
        weakref.ref(eos)


def test_registration_order():
    assert rust.__all__[:3] == ["RtEos", "HugoniotEos", "ThermalEos"]
    assert rust.__all__[-1] == "holzapfel_derivative_analytical"
    assert rust.ThermalEos is ThermalEos


def test_reference_model_is_copied_not_shared():
    ref = RtEos.bm3(10.0, 160.0, 4.0)
    eos = ThermalEos.linear_thermal_pressure(ref, TR, 0.01)
    del ref
    import gc
    gc.collect()
    assert eos.evaluate_scalar("pressure", 9.0, TR) == BM3.pressure_scalar(9.0)
