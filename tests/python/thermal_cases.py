"""The fifteen thermal models over one BM3 reference, with the quantity names each one
accepts; shared by the thermal test modules."""
from molvarine._rust import RtEos, ThermalEos

V0 = 10.0
BM3 = RtEos.bm3(V0, 160.0, 4.0)
TR = 300.0
R = 8.31446261815324

COMMON = (
    "volume", "pressure", "temperature", "bulk_modulus", "thermal_expansivity",
    "isothermal_compressibility", "thermal_pressure", "thermal_pressure_increment",
)
HEAT_CAPACITIES = ("heat_capacity_v", "molar_heat_capacity_v", "heat_capacity_p", "molar_heat_capacity_p")
MIE_GRUNEISEN = HEAT_CAPACITIES + (
    "adiabatic_bulk_modulus", "gruneisen_parameter", "thermal_energy", "thermal_internal_energy",
    "thermal_entropy", "thermal_enthalpy", "thermal_gibbs_free_energy", "thermal_helmholtz_free_energy",
    "characteristic_temperature", "vibrational_pressure",
)
DEWAELE = (
    "gruneisen_parameter", "characteristic_temperature", "anharmonic_pressure_increment",
    "electronic_pressure_increment", "vibrational_pressure_increment",
)
DOROGOKUPETS_OGANOV = HEAT_CAPACITIES + (
    "adiabatic_bulk_modulus", "gruneisen_parameter", "thermal_energy", "thermal_internal_energy",
    "thermal_entropy", "thermal_helmholtz_free_energy", "thermal_enthalpy", "thermal_gibbs_free_energy",
    "absolute_thermal_pressure",
)
ANHARMONIC_DEBYE = ("entropy", "internal_energy", "helmholtz_free_energy", "thermal_helmholtz_free_energy") + \
    HEAT_CAPACITIES + ("adiabatic_bulk_modulus", "gruneisen_parameter")
HOLLAND_POWELL = HEAT_CAPACITIES + ("adiabatic_bulk_modulus", "gruneisen_parameter")

# Every name any variant accepts, and names none accepts (near misses included).
ALL_NAMES = sorted(set(COMMON + MIE_GRUNEISEN + DEWAELE + DOROGOKUPETS_OGANOV + ANHARMONIC_DEBYE))
NO_MODEL_NAMES = ["", "Volume", "volume ", " volume", "VOLUME", "volume\x00", "heat_capacity", "cv",
                  "quantity '{}'", "pressure\u00e9", "\udcff"]

# Shared MgO-like Debye parameters (theta0 in K).
THETA0 = 760.0


def mie_gruneisen_debye(**kw):
    return ThermalEos.mie_gruneisen_debye(BM3, TR, THETA0, 1.5, 1.5, 2.0, **kw)


def modified_tait_reference():
    return RtEos.modified_tait(V0, 160.0, 4.0, -4.0 / 160.0)


# name -> (builder, extra quantities, gruneisen parameter ignores the temperature,
#          thermal pressure is referenced to tr)
VARIANTS = {
    "AsymptoticPowerLawMieGruneisenDebye": (
        lambda: ThermalEos.asymptotic_power_law_mie_gruneisen_debye(BM3, TR, THETA0, 1.5, 0.5, 2.0, 2.0),
        MIE_GRUNEISEN, True, True),
    "VariableQMieGruneisenDebye": (
        lambda: ThermalEos.variable_q_mie_gruneisen_debye(BM3, TR, THETA0, 1.5, 1.5, 0.5, 2.0),
        MIE_GRUNEISEN, True, True),
    "Dewaele2006": (
        lambda: ThermalEos.dewaele_2006(BM3, TR, THETA0, 1.5, 0.5, 2.0, 2e-5, 1.5, 5e-5, 1.2, 2.0),
        DEWAELE, True, True),
    "DorogokupetsOganov2007": (
        lambda: ThermalEos.dorogokupets_oganov_2007(
            BM3, TR, 500.0, 2.0, 1.5, 800.0, 1.5, 1.5, 300.0, 1.5, 700.0, 1.5,
            1.5, 0.6, 1.8, 15.0, 5.0, 50.0, 1.2, 30000.0, 2.0, 2.0),
        DOROGOKUPETS_OGANOV, False, True),
    "LinearThermalPressure": (
        lambda: ThermalEos.linear_thermal_pressure(BM3, TR, 0.006), (), False, True),
    "DebyeQuadraticThermalPressure": (
        lambda: ThermalEos.debye_quadratic_thermal_pressure(BM3, TR, THETA0, 1.5, 1.2, 2.0, 3e-6, 1.5),
        (), False, True),
    "DebyeAnharmonicHelmholtz": (
        lambda: ThermalEos.debye_anharmonic_helmholtz(BM3, TR, THETA0, 1.5, 1.2, 5e-3, 0.5, 2.0),
        ANHARMONIC_DEBYE, False, False),
    "LogVolumeThermalPressure": (
        lambda: ThermalEos.log_volume_thermal_pressure(BM3, TR, 0.006, 0.02), (), False, True),
    "SecondOrderTaylorThermalPressure": (
        lambda: ThermalEos.second_order_taylor_thermal_pressure(BM3, TR, 0.01, 0.3, 5.0, 0.005, -20.0, 2e-6, 0.03),
        (), False, False),
    "MieGruneisenDebye": (mie_gruneisen_debye, MIE_GRUNEISEN, True, True),
    "MieGruneisenEinstein": (
        lambda: ThermalEos.mie_gruneisen_einstein(BM3, TR, 600.0, 1.5, 1.5, 2.0), MIE_GRUNEISEN, True, True),
    "HollandPowellThermalPressure": (
        lambda: ThermalEos.holland_powell_thermal_pressure(BM3, TR, 500.0, 3e-5, 2.0), HOLLAND_POWELL, True, True),
    "ThermalModifiedTait": (
        lambda: ThermalEos.thermal_modified_tait(modified_tait_reference(), TR, 500.0, 3e-5, 2.0),
        HOLLAND_POWELL, True, True),
    "MultiOscillatorGruneisenThermalEOS": (
        lambda: ThermalEos.multi_oscillator_gruneisen(
            BM3, TR, 300.0, 3.0, 700.0, 2.0, 0.05, 1.5, 10.0, 3.0, 1.5, 20.0, 0.5, 500.0, 2.0, 1.0, 900.0, 1.5,
            0.5, 2.0),
        (), False, True),
    "ThermalReferenceStateEOS": (
        lambda: ThermalEos.thermal_reference_state(BM3, TR, 3e-5, -0.02), (), False, True),
}
# The isothermal reference of each model as built above.
REFERENCES = {name: BM3 for name in VARIANTS}
REFERENCES["ThermalModifiedTait"] = modified_tait_reference()
NAMES = list(VARIANTS)   # in the variant order of the model type
MODELS = {name: entry[0]() for name, entry in VARIANTS.items()}


def accepted(name):
    return set(COMMON) | set(VARIANTS[name][1])


def caloric(name):
    return "heat_capacity_v" in accepted(name)
