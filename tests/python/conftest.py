import os
import subprocess
import sys
import textwrap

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
