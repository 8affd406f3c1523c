"""ThermalEos constructors: every argument reaches the model parameter of its name, and
option words are compared whole and byte for byte."""
import inspect
import math

import pytest

import molvarine.errors as errors
from molvarine._rust import ThermalEos

from thermal_cases import BM3, modified_tait_reference

# Values inside every constructor's rules (multiplicities sum to 3 n with n = 1).
VALID = dict(
    tr=300.0, theta0=700.0, gamma0=1.5, q=1.2, n=1.0, q0=1.2, q1=0.5, a=0.5, b=2.0, m=1.0, b1=1e-3, b2=0.0, b3=1.0,
    theta=500.0, alpha0=3e-5, gamma_inf=0.5, beta=2.0, anharmonic_a=2e-5, anharmonic_m=1.5, electronic_e=5e-5,
    electronic_g=1.2, theta_b1=400.0, d_b1=1.0, m_b1=1.0, theta_b2=600.0, d_b2=1.0, m_b2=1.0, theta_e1=300.0,
    m_e1=0.5, theta_e2=800.0, m_e2=0.5, defect_h=1e5, defect_s=0.0, qe1o=400.0, me1=1.0, qe2o=600.0, me2=2.0,
    delta=0.0, t=0.0, a_0=0.0, g=0.0, e_0=0.0, dk_dt=-0.02, alpha_kt=0.01, alpha_kt_ref=0.01, dk_dt_v=0.0,
    eta0=0.0, c0=0.0, c1=0.0, c2=0.0, c3=0.0, c4=0.0, c5=0.0,
)

# Python argument -> the model parameter that errors name, where the two differ.
FIELD = dict(
    tr="Tr", cvmax="Cvmax", theta_b1="theta_B1", d_b1="d_B1", m_b1="m_B1", theta_b2="theta_B2", d_b2="d_B2",
    m_b2="m_B2", theta_e1="theta_E1", m_e1="m_E1", theta_e2="theta_E2", m_e2="m_E2", defect_h="defect_H",
    defect_s="defect_S", qe1o="QE1o", me1="mE1", qe2o="QE2o", me2="mE2", qbo="QBo", qb1o="QB1o", dk_dt="dK_dT",
    dkprime_dt="dKprime_dT", alpha_kt="alpha_KT", alpha_kt_ref="alpha_KT_ref", dk_dt_v="dK_dT_V",
)

OPTION_WORDS = {"debye_temperature_law", "thermal_pressure_reference", "zero_point_pressure",
                "thermal_expansion_law", "reference_volume_law", "bulk_modulus_law"}
# beta1..beta3 of the reference state are screened by the bulk-modulus law word first.
SCREENED = {("thermal_reference_state", "beta1"), ("thermal_reference_state", "beta2"),
            ("thermal_reference_state", "beta3")}

CONSTRUCTORS = [k for k, v in ThermalEos.__dict__.items() if isinstance(v, staticmethod)]


def valid_arguments(name):
    """All required arguments by keyword, valid; the defaults left out."""
    kw = {"rt_eos": modified_tait_reference() if name == "thermal_modified_tait" else BM3}
    for p in list(inspect.signature(getattr(ThermalEos, name)).parameters.values())[1:]:
        if p.default is inspect.Parameter.empty:
            kw[p.name] = VALID[p.name]
    if "oscillator" in name or name == "sokolova2016":
        kw["n"] = 1.0  # the atom count, required over a BM3 reference
    return kw


def numeric_parameters():
    for name in CONSTRUCTORS:
        for p in list(inspect.signature(getattr(ThermalEos, name)).parameters)[1:]:
            if p not in OPTION_WORDS and (name, p) not in SCREENED:
                yield name, p


@pytest.mark.parametrize("name", CONSTRUCTORS)
def test_valid_arguments_build(name):
    getattr(ThermalEos, name)(**valid_arguments(name))


@pytest.mark.parametrize("name,parameter", list(numeric_parameters()))
def test_each_argument_reaches_the_parameter_of_its_name(name, parameter):
    # A NaN breaks every parameter's rule; the error names the parameter that received
    # it, so an argument handed to the model in the wrong place shows up here.
    kw = valid_arguments(name)
    kw[parameter] = math.nan
    with pytest.raises(errors.EosValidationError) as info:
        getattr(ThermalEos, name)(**kw)
    field = "A" if (name, parameter) == ("debye_quadratic_thermal_pressure", "a") else FIELD.get(parameter, parameter)
    assert (info.value.code, info.value.field) == ("eos.invalid_parameter", field)


MGD_LAW = "debye_temperature_law must be 'integrated_gruneisen' or 'variable_exponent'"
MGD_REFERENCE = ("thermal_pressure_reference must be 'reference_temperature', 'reference_isentrope', or "
                 "'absolute_zero'")
TRS_BULK = "invalid bulk_modulus_law or unused beta coefficients"
TRS_EXPANSION = ("thermal_expansion_law must be 'constant', 'linear_temperature', or "
                 "'linear_reference_temperature'")
TRS_VOLUME = "reference_volume_law must be 'integrated_expansivity', 'linear_temperature', or 'berman'"

# (constructor, option, a word it accepts, the exception and message of a word it refuses)
OPTIONS = [
    ("mie_gruneisen_debye", "debye_temperature_law", "variable_exponent", errors.ValidationError, MGD_LAW),
    ("mie_gruneisen_debye", "thermal_pressure_reference", "absolute_zero", errors.ValidationError, MGD_REFERENCE),
    ("dewaele_2006", "thermal_pressure_reference", "absolute_zero", ValueError,
     "invalid Dewaele2006 thermal_pressure_reference"),
    ("dewaele_2006", "zero_point_pressure", "omitted", ValueError, "invalid zero_point_pressure"),
    ("thermal_reference_state", "bulk_modulus_law", "reciprocal_cubic", errors.ValidationError, TRS_BULK),
    ("thermal_reference_state", "thermal_expansion_law", "linear_reference_temperature", errors.ValidationError,
     TRS_EXPANSION),
    ("thermal_reference_state", "reference_volume_law", "integrated_expansivity", errors.ValidationError,
     TRS_VOLUME),
]
# Near misses of an accepted word: a C-string or prefix comparison would take the first three.
NEAR_MISSES = [lambda w: w + "\x00", lambda w: w + " ", lambda w: w + "\x00" + w, lambda w: w[:-1],
               lambda w: w.upper(), lambda w: w + "\udcff"]


@pytest.mark.parametrize("name,option,word,exc,message", OPTIONS, ids=[f"{c[0]}-{c[1]}" for c in OPTIONS])
@pytest.mark.parametrize("miss", NEAR_MISSES, ids=["nul", "blank", "nul-then-word", "short", "upper", "surrogate"])
def test_option_words_are_compared_whole(name, option, word, exc, message, miss):
    kw = valid_arguments(name)
    if name == "thermal_reference_state":
        kw["dk_dt"] = 0.0  # the reciprocal cubic law takes no dK/dT
    getattr(ThermalEos, name)(**kw, **{option: word})
    with pytest.raises(Exception) as info:
        getattr(ThermalEos, name)(**kw, **{option: miss(word)})
    assert type(info.value) is exc
    assert str(info.value) == message
