"""Whole Python programs in a child interpreter, each with a time limit:
threads inside conversions and drawing when the interpreter exits, first
calls from many threads under an import hook that releases the GIL, and a
fork while another thread converts. Large images run on the binding's
worker threads as well. Every program must end by itself with
status 0 and nothing on stderr."""
import subprocess
import sys
import textwrap

import pytest

# Garbage that keeps the interpreter's teardown busy for a while, so that
# the threads' calls end while it finalizes.
JUNK = "junk = [[i] for i in range(1_000_000)]\n"

PROGRAMS = {
    "daemon thread converting": """
        import threading, numpy as np, pixkit
        rgb = np.zeros((200, 200, 3), np.uint8)
        started = threading.Event()
        def work():
            while True:
                started.set()
                pixkit.rgb2ycrcb(rgb)
        threading.Thread(target=work, daemon=True).start()
        started.wait()
        """ + JUNK,
    "daemon threads converting on worker threads": """
        import threading, numpy as np, pixkit
        rgb = np.zeros((1080, 1920, 3), np.uint8)
        yuv = pixkit.rgb2yuv(rgb)
        started = threading.Barrier(3)
        def work(i):
            started.wait()
            while True:
                if i:
                    pixkit.yuv2rgb(yuv, 1080, 1920, threads=8)
                else:
                    pixkit.rgb2ycrcb_wm(rgb, threads=5)
        for i in range(2):
            threading.Thread(target=work, args=(i,), daemon=True).start()
        started.wait()
        """ + JUNK,
    "daemon threads drawing": """
        import threading, numpy as np, pixkit
        img = np.zeros((2000, 2000), np.uint8)
        started = threading.Barrier(4)
        def work():
            started.wait()
            while True:
                pixkit.draw_vect(img, 0, 0, 1999, 1998, 255)
        for _ in range(3):
            threading.Thread(target=work, daemon=True).start()
        started.wait()
        """ + JUNK,
    "thread pool exiting mid-work": """
        import numpy as np, pixkit
        from multiprocessing.pool import ThreadPool
        rgb = np.zeros((1000, 1000, 3), np.uint8)
        pool = ThreadPool(4)
        pool.map_async(pixkit.rgb2ycrcb, [rgb] * 400)
        """ + JUNK,
    "thread pool made before pixkit is imported": """
        from multiprocessing.pool import ThreadPool
        pool = ThreadPool(4)
        import numpy as np, pixkit
        yuv = np.zeros(1000 * 1000 * 3 // 2, np.float32)
        pool.map_async(lambda b: pixkit.yuv2rgb(b, 1000, 1000), [yuv] * 400)
        """ + JUNK,
    "first calls under a GIL-releasing import hook": """
        import builtins, threading, time, numpy as np, pixkit
        real_import = builtins.__import__
        def slow_import(*args, **kwargs):
            time.sleep(0.001)  # as any I/O would: the GIL is released
            return real_import(*args, **kwargs)
        builtins.__import__ = slow_import
        rgb = np.zeros((8, 8, 3), np.uint8)
        buffer = np.zeros((4, 8, 8), np.float32)  # planes whose bounds meet
        calls = [
            lambda: pixkit.rgb2ycrcb(rgb[:, ::2]),  # a copy to C order
            lambda: pixkit.rgb2ycrcb(rgb, out=(buffer[0], buffer[1], buffer[2])),
            lambda: pixkit.ycrcb2rgb(buffer[0].T, buffer[1].T, buffer[2].T),
            lambda: pixkit.rgb2yuv(rgb[::-1]),
        ]
        barrier = threading.Barrier(8)
        def first_call(i):
            barrier.wait()
            calls[i % len(calls)]()
        threads = [threading.Thread(target=first_call, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        """,
    "fork while another thread converts": """
        import os, sys, threading, numpy as np, pixkit
        rgb = np.zeros((500, 500, 3), np.uint8)
        stop = threading.Event()
        started = threading.Event()
        def work():
            while not stop.is_set():
                started.set()
                pixkit.rgb2ycrcb(rgb, threads=4)  # on worker threads
        t = threading.Thread(target=work)
        t.start()
        started.wait()
        pid = os.fork()
        if pid == 0:
            pixkit.rgb2ycrcb(rgb, threads=3)  # workers of its own
            sys.exit(0)  # a normal exit in the child: its atexit callbacks run
        _, status = os.waitpid(pid, 0)
        stop.set()
        t.join()
        assert os.waitstatus_to_exitcode(status) == 0, status
        """,
}

RUNS = 5  # the faults these programs show came in most runs, not all


@pytest.mark.parametrize("name", PROGRAMS)
def test_program_ends_cleanly(name):
    source = textwrap.dedent(PROGRAMS[name])
    for run in range(RUNS):
        try:
            done = subprocess.run([sys.executable, "-W", "ignore::DeprecationWarning", "-c", source],
                                  capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            pytest.fail(f"{name}: run {run + 1} did not end within 60 s")
        assert (done.returncode, done.stderr) == (0, ""), f"{name}: run {run + 1}"
