#!/usr/bin/python3
"""The NumPy peer of bench/automata_bench's dense decoders: a vectorised
Viterbi over m = 256 states and L = 20 symbols, scores uniform in [-10, 0]
(the table stored symbol by symbol, each a contiguous m x m block), in
relaxations per second (n m^2 / time): with a path (back pointers by argmax,
n = 19000) and without (n = 20000). Best of 3 runs.
"""
import time

import numpy as np

M, L = 256, 20


def viterbi(T, x, n, path):
    y = T[x[0]][0].copy()
    back = np.empty((n, M), dtype=np.int32) if path else None
    columns = np.arange(M)
    for t in range(1, n):
        cand = y[:, None] + T[x[t]]
        if path:
            b = cand.argmax(axis=0)
            back[t] = b
            y = cand[b, columns]
        else:
            y = cand.max(axis=0)
    if not path:
        return y.max(), None
    states = np.empty(n, dtype=np.int32)
    states[-1] = int(y.argmax())
    for t in range(n - 1, 0, -1):
        states[t - 1] = back[t][states[t]]
    return y.max(), states


def best(f, rounds=3):
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    rng = np.random.default_rng(2024)
    T = rng.uniform(-10, 0, size=(L, M, M))
    x = rng.integers(0, L, size=20000)
    with_path = best(lambda: viterbi(T, x, 19000, True))
    without = best(lambda: viterbi(T, x, 20000, False))
    print("NumPy %s vectorised Viterbi, m = %d, L = %d: relaxations/s %.3e (path, n = 19000), %.3e (no path, n = 20000)"
          % (np.__version__, M, L, 19000 * M * M / with_path, 20000 * M * M / without))


if __name__ == "__main__":
    main()
