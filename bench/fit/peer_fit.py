#!/usr/bin/env python3
# The Python peer of the fit benchmark: a plain reconvolution fitter as a lab
# would write one with SciPy. The sum of exponentials is convolved with the
# IRF by FFT, the background is held, residuals are weighted by 1/sqrt(y),
# and least_squares starts from generic values (lifetimes spread over the
# range, amplitudes that reach the peak). It fits the decays that
# `bench_fit --dump_decays=DIR` writes (those of the request benchmarks) and
# prints the median time per fit; run it pinned to the core bench_fit runs on:
#   bench_fit --dump_decays=/tmp/decays
#   OMP_NUM_THREADS=1 taskset -c 5 python3 bench/fit/peer_fit.py /tmp/decays
#   taskset -c 5 bench_fit --benchmark_filter='(request_fixed_bg|engine_fit)/fast/n=[123]'
# The peer fits once, at the IRF's own place; a request fits at every IRF
# shift of its search (eight by default), an engine fit once, as the peer.
# Needs python3-numpy and python3-scipy.
import os
import sys
import time

import numpy as np
from scipy.optimize import least_squares

START, END = 90, 4096  # the fit range of the request benchmarks


def load(folder, n):
    with open(os.path.join(folder, f"decay{n}.txt")) as f:
        rows = f.read().split("\n")
    bg = float(rows[0])
    vals = np.array([[float(v) for v in r.split()] for r in rows[1:] if r.strip()])
    return vals[:, 0], vals[:, 1], bg


def fit(y, irf, bg, n):
    N = len(y)
    t = np.arange(N, dtype=float)
    irf_f = np.fft.rfft(irf, 2 * N)
    sel = slice(START, END)
    w = np.zeros(N)
    pos = y > 0
    w[pos] = 1.0 / np.sqrt(y[pos])
    w = w[sel]
    ysel = y[sel]

    def model(p):
        a, tau = p[:n], p[n:]
        dec = np.zeros(N)
        for k in range(n):
            dec += a[k] * np.exp(-t / tau[k])
        return np.fft.irfft(np.fft.rfft(dec, 2 * N) * irf_f, 2 * N)[:N] + bg

    def resid(p):
        return (model(p)[sel] - ysel) * w

    tau0 = [20.0 * (50.0 ** ((k + 0.5) / n)) for k in range(n)]
    a0 = [1.0 / (n * irf.sum())] * n
    lo = [-np.inf] * n + [0.5] * n
    r = least_squares(resid, a0 + tau0, bounds=(lo, [np.inf] * (2 * n)))
    m = model(r.x)[sel]
    pos = ysel > 0
    r.chi2 = np.sum((m[pos] - ysel[pos]) ** 2 / ysel[pos]) / pos.sum()
    return r


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: peer_fit.py DIR [repetitions]")
    folder = sys.argv[1]
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    for n in (1, 2, 3):
        y, irf, bg = load(folder, n)
        times = []
        for _ in range(reps):
            t0 = time.perf_counter()
            r = fit(y, irf, bg, n)
            times.append(time.perf_counter() - t0)
        print(f"peer n={n}: median {1e3 * np.median(times):.2f} ms, min {1e3 * min(times):.2f} ms, "
              f"{r.nfev} evaluations, lifetimes {np.round(r.x[n:], 2).tolist()}, chi2 {r.chi2:.6g}")


if __name__ == "__main__":
    main()
