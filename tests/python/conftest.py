import os
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest


@pytest.fixture
def run_python():
    """Runs a snippet in a fresh interpreter with extra environment; returns stdout."""

    def run(code, env=None):
        full_env = {k: v for k, v in os.environ.items()
                    if k not in ("RAYON_NUM_THREADS", "RAYON_RS_NUM_CPUS", "RUST_MIN_STACK")}
        full_env.update(env or {})
        proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full_env,
                              capture_output=True, text=True, timeout=120)
        assert proc.returncode == 0, proc.stderr
        return proc.stdout

    return run


@pytest.fixture
def ticks_during():
    """Runs `call` while another Python thread counts its own steps; returns how many
    steps it took in the middle 60 % of the call. That thread runs only while the
    interpreter lock is free, so a call that holds the lock throughout gives ~0."""

    def run(call):
        stop = threading.Event()
        ticks = []

        def ticker():
            while not stop.is_set():
                ticks.append(time.perf_counter())

        thread = threading.Thread(target=ticker)
        thread.start()
        try:
            time.sleep(0.01)
            start = time.perf_counter()
            call()
            end = time.perf_counter()
        finally:
            stop.set()
            thread.join()
        margin = 0.2 * (end - start)
        return len([x for x in ticks if start + margin < x < end - margin])

    return run


@pytest.fixture
def inverse_information():
    """(JᵀJ)⁻¹ of a Jacobian, formed and inverted with 50 significant digits: the
    reference for covariances of Jacobians whose JᵀJ has no digits left in double."""
    mp = pytest.importorskip("mpmath").mp

    def inverse(jac):
        with mp.workdps(50):
            j = mp.matrix([[mp.mpf(float(x)) for x in row] for row in jac])
            cov = mp.inverse(j.T * j)
            return np.array([[float(cov[a, b]) for b in range(cov.cols)] for a in range(cov.rows)])

    return inverse
