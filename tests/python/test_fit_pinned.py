"""Native fits whose path never reaches a bound, pinned to the bit: the fitted values,
the cost, nfev, njev and status. Changes to the engine that are not meant to touch such
fits (bound handling, convergence checks) must leave every one of these as it is.

The data are made with the library's own models and the C library's sine, so that
the pins do not depend on NumPy's vectorised transcendental functions."""
import hashlib
import itertools
import math

import numpy as np
import pytest

from molvarine._rust import RtEos, ThermalEos, fit_rt_eos_native, fit_thermal_eos_native

GPA = 1.0
PA = 1e9
COUNT = 20
VOLUMES = np.array([10.0 * (1.0 - 0.012 * i) for i in range(COUNT)])
NOISE = np.array([math.sin(3.7 * i) for i in range(COUNT)])
NAMES = ["V0", "K0", "K0_prime"]
# A 3 x 3 x 3 grid of starts around BM3(10, 160, 4), in GPa.
STARTS = list(itertools.product((9.0, 10.5, 12.0), (100.0, 160.0, 250.0), (3.0, 4.5, 6.0)))
LOWER = np.array([1.0, 1.0, -10.0])
UPPER = np.array([100.0, 1000.0, 20.0])


def in_units(values, unit):
    """V0, K0, K0' with K0 in the given pressure unit."""
    return np.array([values[0], values[1] * unit, values[2]])


def bm3_fit(start, unit, latent_volumes=False):
    pressures = (RtEos.bm3(10.0, 160.0, 4.0).pressure_array(VOLUMES) + 0.1 * NOISE) * unit
    volumes = VOLUMES + 0.004 * np.array([math.cos(2.3 * i) for i in range(COUNT)])
    return fit_rt_eos_native(RtEos.bm3(10.0, 100.0 * unit, 4.0), NAMES, in_units(start, unit),
                             in_units(LOWER, unit), in_units(UPPER, unit), pressures, volumes,
                             np.full(COUNT, 0.1 * unit), np.full(COUNT, 0.01) if latent_volumes else None)


def thermal_fit():
    """Linear thermal pressure over BM3 with latent volumes and temperatures."""
    v = np.array([10.0 * (1.0 - 0.02 * (i % 6)) for i in range(30)])
    t = np.array([300.0 + 400.0 * (i // 6) for i in range(30)])
    truth = ThermalEos.linear_thermal_pressure(RtEos.bm3(10.0, 160.0, 4.0), 300.0, 0.005)
    p = truth.evaluate_array("pressure", v, t) + 0.1 * np.array([math.sin(1.9 * i) for i in range(30)])
    v_obs = v + 0.01 * np.array([math.cos(2.9 * i) for i in range(30)])
    t_obs = t + 8.0 * np.array([math.sin(0.7 * i) for i in range(30)])
    return fit_thermal_eos_native(
        ThermalEos.linear_thermal_pressure(RtEos.bm3(10.0, 100.0, 4.0), 300.0, 0.001),
        ["rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime", "alpha_KT"], np.array([10.3, 145.0, 4.6, 0.004]),
        np.array([5.0, 50.0, 1.0, 0.0]), np.array([20.0, 400.0, 10.0, 0.1]), p, v_obs, t_obs, np.full(30, 0.1),
        np.full(30, 0.01), np.full(30, 8.0))


def record(result, globals_count):
    """The pinned outcome: float.hex of the globals and of the cost, nfev, njev, status,
    and a digest of the whole x when it holds latent coordinates."""
    pinned = (tuple(v.hex() for v in result.x[:globals_count]), result.cost.hex(), result.nfev, result.njev,
              result.status)
    if result.x.size > globals_count:
        pinned += (hashlib.sha256(np.ascontiguousarray(result.x).tobytes()).hexdigest()[:16],)
    return pinned


BM3_PINS = {
    (GPA, (9.0, 100.0, 3.0)):
        (("0x1.400c928b4639fp+3", "0x1.3eab2f3f0a331p+7", "0x1.01fd675101fe5p+2"), "0x1.061236db24051p+4", 14, 11, 2),
    (GPA, (9.0, 100.0, 4.5)):
        (("0x1.400c928b03c51p+3", "0x1.3eab2f46f35a8p+7", "0x1.01fd674646186p+2"), "0x1.061236db231e4p+4", 8, 7, 4),
    (GPA, (9.0, 100.0, 6.0)):
        (("0x1.400c928a406b6p+3", "0x1.3eab2f53e8b5bp+7", "0x1.01fd6738ff684p+2"), "0x1.061236db23d5ap+4", 9, 8, 2),
    (GPA, (9.0, 160.0, 3.0)):
        (("0x1.400c928ab922dp+3", "0x1.3eab2f4b21332p+7", "0x1.01fd674295785p+2"), "0x1.061236db234aap+4", 6, 6, 2),
    (GPA, (9.0, 160.0, 4.5)):
        (("0x1.400c928a40a29p+3", "0x1.3eab2f549fb0cp+7", "0x1.01fd6737b38a7p+2"), "0x1.061236db24116p+4", 6, 6, 2),
    (GPA, (9.0, 160.0, 6.0)):
        (("0x1.400c928b3d1a0p+3", "0x1.3eab2f420ef0cp+7", "0x1.01fd674c1fc48p+2"), "0x1.061236db239c0p+4", 10, 7, 4),
    (GPA, (9.0, 250.0, 3.0)):
        (("0x1.400c928af28a1p+3", "0x1.3eab2f47961e3p+7", "0x1.01fd674615a57p+2"), "0x1.061236db243aep+4", 6, 6, 2),
    (GPA, (9.0, 250.0, 4.5)):
        (("0x1.400c928b0fd1ep+3", "0x1.3eab2f445a086p+7", "0x1.01fd674a4baf9p+2"), "0x1.061236db24d16p+4", 6, 6, 2),
    (GPA, (9.0, 250.0, 6.0)):
        (("0x1.400c928c9e274p+3", "0x1.3eab2f2598a1cp+7", "0x1.01fd676d159d7p+2"), "0x1.061236db23487p+4", 11, 7, 4),
    (GPA, (10.5, 100.0, 3.0)):
        (("0x1.400c928b706c7p+3", "0x1.3eab2f3d83c10p+7", "0x1.01fd6751a28f4p+2"), "0x1.061236db244f7p+4", 6, 6, 2),
    (GPA, (10.5, 100.0, 4.5)):
        (("0x1.400c928af3dc9p+3", "0x1.3eab2f46c2353p+7", "0x1.01fd67477e917p+2"), "0x1.061236db23b0cp+4", 9, 8, 2),
    (GPA, (10.5, 100.0, 6.0)):
        (("0x1.400c928ad0b0bp+3", "0x1.3eab2f49374e5p+7", "0x1.01fd6744e3f7bp+2"), "0x1.061236db23a1ap+4", 6, 6, 2),
    (GPA, (10.5, 160.0, 3.0)):
        (("0x1.400c928ac2d0cp+3", "0x1.3eab2f4a463f6p+7", "0x1.01fd67439c435p+2"), "0x1.061236db24f3dp+4", 6, 6, 2),
    (GPA, (10.5, 160.0, 4.5)):
        (("0x1.400c928b4b233p+3", "0x1.3eab2f427c981p+7", "0x1.01fd674aabd3ep+2"), "0x1.061236db240d6p+4", 6, 6, 2),
    (GPA, (10.5, 160.0, 6.0)):
        (("0x1.400c928a9672dp+3", "0x1.3eab2f4cf1f48p+7", "0x1.01fd674120214p+2"), "0x1.061236db235bfp+4", 7, 6, 2),
    (GPA, (10.5, 250.0, 3.0)):
        (("0x1.400c928ae3c45p+3", "0x1.3eab2f4747cc4p+7", "0x1.01fd674747853p+2"), "0x1.061236db23e8bp+4", 6, 6, 2),
    (GPA, (10.5, 250.0, 4.5)):
        (("0x1.400c928ad0761p+3", "0x1.3eab2f498d8cdp+7", "0x1.01fd674442e6fp+2"), "0x1.061236db248d0p+4", 6, 6, 2),
    (GPA, (10.5, 250.0, 6.0)):
        (("0x1.400c928a7c0d8p+3", "0x1.3eab2f4f26d41p+7", "0x1.01fd673e7e9f3p+2"), "0x1.061236db23b0ep+4", 6, 6, 2),
    (GPA, (12.0, 100.0, 3.0)):
        (("0x1.400c928af699dp+3", "0x1.3eab2f4577a17p+7", "0x1.01fd674992a8ep+2"), "0x1.061236db239dcp+4", 6, 6, 2),
    (GPA, (12.0, 100.0, 4.5)):
        (("0x1.400c928a80782p+3", "0x1.3eab2f4ec00a0p+7", "0x1.01fd673f03bbap+2"), "0x1.061236db23ceep+4", 9, 8, 2),
    (GPA, (12.0, 100.0, 6.0)):
        (("0x1.400c928a57824p+3", "0x1.3eab2f5164e87p+7", "0x1.01fd673c71d11p+2"), "0x1.061236db246bep+4", 7, 7, 2),
    (GPA, (12.0, 160.0, 3.0)):
        (("0x1.400c928a96ca3p+3", "0x1.3eab2f4d748b0p+7", "0x1.01fd67403ad4ep+2"), "0x1.061236db23b90p+4", 7, 7, 4),
    (GPA, (12.0, 160.0, 4.5)):
        (("0x1.400c928adbddbp+3", "0x1.3eab2f48a721ep+7", "0x1.01fd674551cbfp+2"), "0x1.061236db23cf8p+4", 7, 7, 4),
    (GPA, (12.0, 160.0, 6.0)):
        (("0x1.400c928ac1109p+3", "0x1.3eab2f49c12a0p+7", "0x1.01fd6744aa6c9p+2"), "0x1.061236db23d25p+4", 7, 7, 2),
    (GPA, (12.0, 250.0, 3.0)):
        (("0x1.400c928aa2d85p+3", "0x1.3eab2f4c238a1p+7", "0x1.01fd6741dba46p+2"), "0x1.061236db24408p+4", 7, 7, 2),
    (GPA, (12.0, 250.0, 4.5)):
        (("0x1.400c928ac0776p+3", "0x1.3eab2f4c22644p+7", "0x1.01fd67405ec33p+2"), "0x1.061236db233f2p+4", 7, 7, 4),
    (GPA, (12.0, 250.0, 6.0)):
        (("0x1.400c928b3c93ep+3", "0x1.3eab2f415674ep+7", "0x1.01fd674d894f4p+2"), "0x1.061236db24b58p+4", 7, 7, 2),
    (PA, (9.0, 100.0, 3.0)):
        (("0x1.400c928b98ecbp+3", "0x1.28c8893f67334p+37", "0x1.01fd6755e3604p+2"),
         "0x1.061236db2318ap+4", 14, 11, 2),
    (PA, (9.0, 100.0, 4.5)):
        (("0x1.400c928afb66cp+3", "0x1.28c8894a4efebp+37", "0x1.01fd6748f4edep+2"), "0x1.061236db2366ep+4", 7, 7, 4),
    (PA, (9.0, 100.0, 6.0)):
        (("0x1.400c928a6f45fp+3", "0x1.28c88954cafe8p+37", "0x1.01fd673bf8100p+2"), "0x1.061236db23a77p+4", 9, 8, 2),
    (PA, (9.0, 160.0, 3.0)):
        (("0x1.400c928b2d9c1p+3", "0x1.28c8894810d98p+37", "0x1.01fd674ab34a3p+2"), "0x1.061236db24141p+4", 6, 6, 2),
    (PA, (9.0, 160.0, 4.5)):
        (("0x1.400c928ad0037p+3", "0x1.28c8894ddcf19p+37", "0x1.01fd674455a91p+2"), "0x1.061236db23acep+4", 6, 6, 2),
    (PA, (9.0, 160.0, 6.0)):
        (("0x1.400c928b36ceep+3", "0x1.28c88946b9acap+37", "0x1.01fd674cc3c2ep+2"), "0x1.061236db238c8p+4", 13, 7, 4),
    (PA, (9.0, 250.0, 3.0)):
        (("0x1.400c928a89afap+3", "0x1.28c889535f080p+37", "0x1.01fd673d58bdep+2"), "0x1.061236db2442fp+4", 6, 6, 2),
    (PA, (9.0, 250.0, 4.5)):
        (("0x1.400c928b5b433p+3", "0x1.28c889451ce6bp+37", "0x1.01fd674e11aa6p+2"), "0x1.061236db24afap+4", 6, 6, 2),
    (PA, (9.0, 250.0, 6.0)):
        (("0x1.400c928d2c92cp+3", "0x1.28c88921a7d96p+37", "0x1.01fd677a42942p+2"), "0x1.061236db23419p+4", 13, 7, 4),
    (PA, (10.5, 100.0, 3.0)):
        (("0x1.400c928a8980ap+3", "0x1.28c88952a0e8dp+37", "0x1.01fd673ea6c4ep+2"), "0x1.061236db2426ap+4", 6, 6, 2),
    (PA, (10.5, 100.0, 4.5)):
        (("0x1.400c928b0bf67p+3", "0x1.28c8894aa04b0p+37", "0x1.01fd674795a48p+2"), "0x1.061236db238fep+4", 10, 8, 2),
    (PA, (10.5, 100.0, 6.0)):
        (("0x1.400c928b04a40p+3", "0x1.28c8894ae4e26p+37", "0x1.01fd674764458p+2"), "0x1.061236db23aeap+4", 6, 6, 2),
    (PA, (10.5, 160.0, 3.0)):
        (("0x1.400c928a586b3p+3", "0x1.28c889563eaf7p+37", "0x1.01fd673a38cc8p+2"), "0x1.061236db235b6p+4", 6, 6, 2),
    (PA, (10.5, 160.0, 4.5)):
        (("0x1.400c928a38515p+3", "0x1.28c889583cde0p+37", "0x1.01fd6737fe4bcp+2"), "0x1.061236db231b3p+4", 6, 6, 2),
    (PA, (10.5, 160.0, 6.0)):
        (("0x1.400c928af5404p+3", "0x1.28c8894b23a31p+37", "0x1.01fd6747b376ap+2"), "0x1.061236db240ecp+4", 6, 6, 2),
    (PA, (10.5, 250.0, 3.0)):
        (("0x1.400c928b1b357p+3", "0x1.28c889479a9cep+37", "0x1.01fd674c92126p+2"), "0x1.061236db241f5p+4", 6, 6, 2),
    (PA, (10.5, 250.0, 4.5)):
        (("0x1.400c928b24c52p+3", "0x1.28c8894752a2ap+37", "0x1.01fd674cb86e9p+2"), "0x1.061236db2460bp+4", 6, 6, 2),
    (PA, (10.5, 250.0, 6.0)):
        (("0x1.400c928a9b9a9p+3", "0x1.28c88951ba384p+37", "0x1.01fd673f84148p+2"), "0x1.061236db2330dp+4", 6, 6, 2),
    (PA, (12.0, 100.0, 3.0)):
        (("0x1.400c928b42870p+3", "0x1.28c88945b3005p+37", "0x1.01fd674e3f0ebp+2"), "0x1.061236db2306dp+4", 6, 6, 2),
    (PA, (12.0, 100.0, 4.5)):
        (("0x1.400c928a92848p+3", "0x1.28c889518b74ep+37", "0x1.01fd6740564fdp+2"), "0x1.061236db23ceap+4", 9, 8, 2),
    (PA, (12.0, 100.0, 6.0)):
        (("0x1.400c928a90e43p+3", "0x1.28c88952713b5p+37", "0x1.01fd673ec0ae3p+2"), "0x1.061236db23824p+4", 7, 7, 2),
    (PA, (12.0, 160.0, 3.0)):
        (("0x1.400c928af96a2p+3", "0x1.28c8894b345abp+37", "0x1.01fd674770790p+2"), "0x1.061236db2412cp+4", 7, 7, 4),
    (PA, (12.0, 160.0, 4.5)):
        (("0x1.400c928a2d92ep+3", "0x1.28c8895980990p+37", "0x1.01fd67362165ep+2"), "0x1.061236db23287p+4", 7, 7, 4),
    (PA, (12.0, 160.0, 6.0)):
        (("0x1.400c928aaebefp+3", "0x1.28c8894f548a9p+37", "0x1.01fd674333ee8p+2"), "0x1.061236db2396ap+4", 7, 7, 2),
    (PA, (12.0, 250.0, 3.0)):
        (("0x1.400c928aae5c1p+3", "0x1.28c889505c08ep+37", "0x1.01fd67413bceep+2"), "0x1.061236db23312p+4", 7, 7, 2),
    (PA, (12.0, 250.0, 4.5)):
        (("0x1.400c928b9aaaap+3", "0x1.28c8893ebde69p+37", "0x1.01fd67572be4fp+2"), "0x1.061236db232c8p+4", 15, 7, 4),
    (PA, (12.0, 250.0, 6.0)):
        (("0x1.400c928ad8c91p+3", "0x1.28c8894d2e401p+37", "0x1.01fd674538aeep+2"), "0x1.061236db24558p+4", 7, 7, 2),
}
LATENT_PINS = {
    (9.0, 100.0, 3.0):
        (("0x1.4007487825ce7p+3", "0x1.3f2c84ca84258p+7", "0x1.01576ec726e93p+2"),
         "0x1.1f1806a982d04p+0", 19, 15, 2, "c1720cbdbd6632d8"),
    (9.0, 250.0, 3.0):
        (("0x1.40074877d2d57p+3", "0x1.3f2c84d32286cp+7", "0x1.01576ebb7e6e7p+2"),
         "0x1.1f1806a9839b7p+0", 7, 7, 2, "e24805b4050af84c"),
    (10.5, 160.0, 3.0):
        (("0x1.40074877f535fp+3", "0x1.3f2c84cf5f652p+7", "0x1.01576ec09826fp+2"),
         "0x1.1f1806a98361cp+0", 7, 7, 2, "81f52e50754ef7f0"),
    (12.0, 100.0, 3.0):
        (("0x1.400748780f0f4p+3", "0x1.3f2c84cccc717p+7", "0x1.01576ec410abbp+2"),
         "0x1.1f1806a983932p+0", 8, 8, 2, "8867e7467ce59696"),
    (12.0, 250.0, 3.0):
        (("0x1.400748784afddp+3", "0x1.3f2c84c642804p+7", "0x1.01576ecd85acdp+2"),
         "0x1.1f1806a982b64p+0", 7, 7, 2, "71b304ef32231d66"),
}
THERMAL_PIN = (("0x1.400afa8813ceep+3", "0x1.3eda2e3744e78p+7", "0x1.024199ace65a3p+2", "0x1.4702c6a96655fp-8"),
               "0x1.f3517e717f666p+2", 7, 7, 2, "93e17a86ac8f9a7a")


@pytest.mark.parametrize("unit,start", list(BM3_PINS))
def test_bm3_fit_in_gpa_and_in_pa(unit, start):
    assert record(bm3_fit(start, unit), 3) == BM3_PINS[unit, start]


@pytest.mark.parametrize("start", list(LATENT_PINS))
def test_bm3_fit_with_latent_volumes(start):
    assert record(bm3_fit(start, GPA, latent_volumes=True), 3) == LATENT_PINS[start]


def test_thermal_fit_with_latent_volumes_and_temperatures():
    assert record(thermal_fit(), 4) == THERMAL_PIN
