"""A stack of frames through dask: on a LocalCluster of two worker
processes on loopback, and on dask's threaded scheduler, bit for bit the
result of converting each frame alone. Skips without dask and
distributed unless PIXKIT_REQUIRE_DASK is set (CI sets it)."""
import logging
import os
import sys

import numpy as np
import pytest

import pixkit

if not os.environ.get("PIXKIT_REQUIRE_DASK"):
    pytest.importorskip("dask.array")
    pytest.importorskip("distributed")
import dask  # noqa: E402
import dask.array as da  # noqa: E402

# The example's module must be importable in the workers too.
EXAMPLES = os.path.join(os.environ.get("PIXKIT_SOURCE_DIR", os.path.join(
    os.path.dirname(__file__), "..", "..")), "examples")
sys.path.insert(0, EXAMPLES)
os.environ["PYTHONPATH"] = os.pathsep.join(
    p for p in (EXAMPLES, os.environ.get("PYTHONPATH")) if p)
import dask_frames  # noqa: E402

H, W = 67, 90  # odd height: the last row stays 0 in new arrays


@pytest.fixture(scope="module")
def frames():
    stack = np.random.default_rng(5).integers(0, 256, (9, H, W, 3), dtype=np.uint8)
    return stack, da.from_array(stack, chunks=(2, H, W, 3))


def one_by_one(stack):
    yuv = np.stack([pixkit.rgb2yuv(f) for f in stack])
    back = np.stack([pixkit.yuv2rgb(b, H, W) for b in yuv])
    return yuv, back


def check(stack, yuv, back):
    want_yuv, want_back = one_by_one(stack)
    assert yuv.dtype == np.float32 and yuv.shape == want_yuv.shape
    assert yuv.tobytes() == want_yuv.tobytes()
    assert back.dtype == np.uint8 and back.tobytes() == want_back.tobytes()


def test_threaded_scheduler(frames):
    stack, darr = frames
    yuv = dask_frames.to_yuv(darr)
    back = dask_frames.to_frames(yuv, H, W)
    check(stack, *dask.compute(yuv, back, scheduler="threads"))


def test_local_cluster_of_two_processes(frames):
    from distributed import Client, LocalCluster
    stack, darr = frames
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
            Client(cluster) as client:
        workers = client.scheduler_info()["workers"]
        assert len(workers) == 2
        assert all(addr.startswith("tcp://127.0.0.1:") for addr in workers)
        yuv = dask_frames.to_yuv(darr)
        back = dask_frames.to_frames(yuv, H, W)
        got_yuv, got_back = client.compute([yuv, back], sync=True)
        # Two worker processes, neither of them this one.
        pids = client.run(os.getpid)
        assert len(set(pids.values())) == 2 and os.getpid() not in pids.values()
        # Frames made on the workers convert the same way.
        made = dask_frames.random_frames(4, H, W, seed=3)
        made_yuv = client.compute(dask_frames.to_yuv(made, threads=2), sync=True)
        made_np = client.compute(made, sync=True)
    check(stack, got_yuv, got_back)
    assert made_yuv.tobytes() == np.stack([pixkit.rgb2yuv(f) for f in made_np]).tobytes()
