#!/usr/bin/env python3
"""Converting a stack of frames with dask.array, on one machine or a cluster.

    python3 examples/dask_frames.py                      dask's threaded scheduler
    python3 examples/dask_frames.py --local 2            a LocalCluster, 2 worker processes
    python3 examples/dask_frames.py --scheduler tcp://host:8786   a running cluster
    options: --frames N (default 32), --size HEIGHTxWIDTH (default 1080x1920),
             --threads N (pixkit's threads in each task; see below)

The size is height first, like the library's arguments and pixkit-threads:
1080x1920 is a frame 1920 pixels wide.

The frames (a dask array of shape (frames, height, width, 3), uint8, one
frame or a few per chunk) go through pixkit.rgb2yuv into a
(frames, N + 2 * (N // 4)) float32 array of packed 4:2:0 buffers, and back
through pixkit.yuv2rgb. Every frame is converted on its own, so the result
is bit for bit that of converting each frame alone, whatever scheduler and
however many workers run it; the script checks that on a few frames.

Threads: pixkit's conversions use every CPU of the process by default, and
dask runs several tasks at once, so each task passes `threads` to pixkit:
the CPUs of a machine divided by the tasks it runs at once. dask's
threaded scheduler runs one task per CPU, so its tasks take threads=1; a
LocalCluster of W worker processes with one thread each on C CPUs gives
each task C // W (what --local does by default). Without that every task
would start a thread per CPU and the machine would run tasks x CPUs
threads.

Each worker of a cluster needs numpy, dask and distributed (the versions of
the client) and pixkit itself importable, with this file on its Python path
too when it is run there (it holds the functions the tasks call).
"""
import argparse
import os
import time

import numpy as np

import pixkit


def yuv_length(height, width):
    n = height * width
    return n + 2 * (n // 4)


def frames_to_yuv(frames, threads=1):
    """(n, H, W, 3) uint8 frames -> (n, L) float32 packed 4:2:0 buffers,
    each frame converted on `threads` threads."""
    n, h, w, _ = frames.shape
    # Zeros, as in a new buffer of rgb2yuv: with an odd height or width a
    # few floats are not written.
    out = np.zeros((n, yuv_length(h, w)), np.float32)
    for i in range(n):
        pixkit.rgb2yuv(frames[i], out=out[i], threads=threads)
    return out


def yuv_to_frames(yuv, height, width, threads=1):
    """(n, L) packed buffers -> (n, H, W, 3) uint8 frames."""
    out = np.zeros((yuv.shape[0], height, width, 3), np.uint8)
    for i in range(yuv.shape[0]):
        pixkit.yuv2rgb(yuv[i], height, width, out=out[i], threads=threads)
    return out


def to_yuv(stack, threads=1):
    """A dask array of frames (n, H, W, 3) -> the dask array of their
    packed 4:2:0 buffers (n, L), chunked by frames as the input is; each
    task converts on `threads` threads."""
    import dask.array as da
    n, h, w, _ = stack.shape
    stack = stack.rechunk({1: h, 2: w, 3: 3})  # whole frames in each chunk
    return da.map_blocks(frames_to_yuv, stack, dtype=np.float32, drop_axis=[1, 2, 3],
                         new_axis=[1], chunks=(stack.chunks[0], (yuv_length(h, w),)),
                         threads=threads)


def to_frames(yuv, height, width, threads=1):
    """The reverse of to_yuv."""
    import dask.array as da
    return da.map_blocks(yuv_to_frames, yuv, height, width, dtype=np.uint8, drop_axis=[1],
                         new_axis=[1, 2, 3], chunks=(yuv.chunks[0], (height,), (width,), (3,)),
                         threads=threads)


def random_frames(frames, height, width, per_chunk=1, seed=1):
    """A reproducible stack of noise frames, made where the chunks live."""
    import dask.array as da
    rs = da.random.RandomState(seed)
    return rs.randint(0, 256, size=(frames, height, width, 3), dtype=np.uint8,
                      chunks=(per_chunk, height, width, 3))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--local", type=int, metavar="WORKERS",
                       help="start a LocalCluster of this many worker processes on loopback")
    where.add_argument("--scheduler", metavar="ADDRESS", help="connect to a running scheduler")
    parser.add_argument("--frames", type=int, default=32)
    parser.add_argument("--size", default="1080x1920", metavar="HEIGHTxWIDTH")
    parser.add_argument("--threads", type=int, metavar="N",
                        help="pixkit's threads per task (default: 1, with --local W the "
                        "process's CPUs // W)")
    args = parser.parse_args()
    threads = args.threads or (max(1, len(os.sched_getaffinity(0)) // args.local)
                               if args.local else 1)
    height, width = (int(v) for v in args.size.split("x"))

    client = cluster = None
    if args.local or args.scheduler:
        from distributed import Client, LocalCluster
        if args.local:
            cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None)
        client = Client(cluster if cluster else args.scheduler)
        print(f"cluster: {len(client.scheduler_info()['workers'])} workers")
    print(f"pixkit threads per task: {threads}")
    try:
        stack = random_frames(args.frames, height, width)
        yuv = to_yuv(stack, threads)
        back = to_frames(yuv, height, width, threads)
        t0 = time.perf_counter()
        yuv_np, back_np = (client.compute([yuv, back], sync=True) if client
                           else __import__("dask").compute(yuv, back, scheduler="threads"))
        t = time.perf_counter() - t0
        print(f"{args.frames} frames of height {height}, width {width}: {t:.2f} s, "
              f"{args.frames * width * height / t / 1e6:.0f} Mpixel/s (making the frames on the "
              "workers, both directions, and the results sent back to this process)")
        frames = stack[:3].compute()
        for i in range(3):
            assert pixkit.rgb2yuv(frames[i]).tobytes() == yuv_np[i].tobytes()
            assert pixkit.yuv2rgb(yuv_np[i], height, width).tobytes() == back_np[i].tobytes()
        print("the first frames equal pixkit's result for each frame alone, bit for bit")
    finally:
        if client:
            client.close()
        if cluster:
            cluster.close()


if __name__ == "__main__":
    main()
