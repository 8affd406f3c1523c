"""The process around the worker pool: interpreter exit while a map runs on a daemon
thread, Ctrl-C during join, and fork after the pool exists. Each case runs in fresh
interpreters, several times, since the faults it guards against are races."""
import os
import signal
import subprocess
import sys
import textwrap

import pytest

RUNS = 6

EXIT_DURING_MAP = """
    import threading, time
    import numpy as np
    from molvarine._rust import RtEos
    m = RtEos.vinet(11.248, 160.2, 3.99)
    p = np.linspace(0, 150, 20000)
    threading.Thread(target=lambda: [m.volume_array(p) for _ in iter(int, 1)], daemon=True).start()
    time.sleep(0.3)
"""

# The main thread waits in join() on a daemon thread that maps on the pool; Ctrl-C
# ends the wait with KeyboardInterrupt and the interpreter exits under the map.
INTERRUPTED_JOIN = """
    import os, signal, threading, time
    import numpy as np
    from molvarine._rust import RtEos
    signal.signal(signal.SIGINT, signal.default_int_handler)
    m = RtEos.vinet(11.248, 160.2, 3.99)
    p = np.linspace(0, 150, 20000)
    t = threading.Thread(target=lambda: [m.volume_array(p) for _ in iter(int, 1)], daemon=True)
    t.start()
    threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
    t.join()
"""


def run_many(code, env=None, runs=RUNS):
    full_env = dict(os.environ, **(env or {}))
    procs = [subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], env=full_env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
             for _ in range(runs)]
    results = []
    for p in procs:
        try:
            out, err = p.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)      # forked children included
            out, err = p.communicate()
            results.append(("timeout", out, err))
            continue
        results.append((p.returncode, out, err))
    return results


@pytest.mark.parametrize("threads", ["1", "4"])
def test_interpreter_exit_during_a_parallel_map_on_a_daemon_thread(threads):
    for rc, _, err in run_many(EXIT_DURING_MAP, {"RAYON_NUM_THREADS": threads}):
        assert rc == 0, err
        assert "terminate" not in err


def test_ctrl_c_during_join_of_a_mapping_thread():
    for rc, _, err in run_many(INTERRUPTED_JOIN):
        assert rc == -signal.SIGINT, err        # the KeyboardInterrupt, nothing worse
        assert err.rstrip().endswith("KeyboardInterrupt"), err
        assert "terminate" not in err


FORK = """
    import os, sys
    import numpy as np
    from molvarine._rust import RtEos
    m = RtEos.bm3(10.0, 160.0, 4.0)
    p = np.linspace(0.0, 100.0, 5000)
    expected = m.volume_array(p)               # the pool exists from here on
    pid = os.fork()
    if pid == 0:
        ok = np.array_equal(m.volume_array(p), expected) and np.array_equal(m.volume_array(p), expected)
        os._exit(0 if ok else 3)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, status
    assert np.array_equal(m.volume_array(p), expected)   # the parent's pool is untouched
    print("ok")
"""

MULTIPROCESSING_FORK = """
    import multiprocessing as mp
    import numpy as np
    from molvarine._rust import RtEos
    m = RtEos.bm3(10.0, 160.0, 4.0)
    p = np.linspace(0.0, 100.0, 5000)

    def work(k):
        return float(m.volume_array(p + k).sum())

    if __name__ == "__main__":
        expected = [work(k) for k in range(4)]
        with mp.get_context("fork").Pool(2) as pool:
            assert pool.map(work, range(4)) == expected
        print("ok")
"""


@pytest.mark.parametrize("code", [FORK, MULTIPROCESSING_FORK], ids=["os.fork", "multiprocessing"])
def test_parallel_map_in_a_forked_child(code):
    for rc, out, err in run_many(code, {"PYTHONWARNINGS": "ignore::DeprecationWarning"}, runs=2):
        assert rc == 0 and out.strip() == "ok", err
