#!/usr/bin/env python3
"""Converts a TSPLIB instance to a full distance matrix by TSPLIB's rules.

Usage:
  tsplib_matrix.py pel NAME SOURCE FILE.tsp
                                         the matrix as a pelmar assignment NAME := [[...], ...]:
                                         after a comment naming SOURCE
  tsplib_matrix.py json FILE.tsp         the matrix as JSON (for the benchmark's peer)
  tsplib_matrix.py coords SOURCE FILE.tsp
                                         a EUC_2D or GEO instance's header and coordinates
                                         again, with a comment naming SOURCE (for fixtures)

Weights: EXPLICIT with LOWER_DIAG_ROW, FULL_MATRIX or UPPER_ROW; EUC_2D (the
Euclidean distance rounded to the nearest integer); GEO (degrees.minutes
coordinates, distances on the idealised sphere of TSPLIB).
"""
import json
import math
import sys


def read(path):
    header, coords, weights = {}, [], []
    section = None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line == "EOF":
                continue
            if ":" in line:  # data lines never hold one
                key, _, value = line.partition(":")
                header[key.strip()] = value.strip()
                section = None
                continue
            if line.endswith("_SECTION"):
                section = line
                continue
            if section == "NODE_COORD_SECTION":
                _, x, y = line.split()[:3]
                coords.append((float(x), float(y)))
            elif section == "EDGE_WEIGHT_SECTION":
                weights.extend(float(w) for w in line.split())
    return header, coords, weights


def geo_radians(v):
    # TSPLIB's own constant and rounding: the degrees truncated toward zero.
    pi = 3.141592
    deg = int(v)
    return pi * (deg + 5.0 * (v - deg) / 3.0) / 180.0


def matrix(header, coords, weights):
    n = int(header["DIMENSION"])
    kind = header["EDGE_WEIGHT_TYPE"]
    d = [[0] * n for _ in range(n)]
    if kind == "EXPLICIT":
        fmt = header["EDGE_WEIGHT_FORMAT"]
        it = iter(weights)
        for i in range(n):
            if fmt == "LOWER_DIAG_ROW":
                cols = range(i + 1)
            elif fmt == "UPPER_ROW":
                cols = range(i + 1, n)
            elif fmt == "FULL_MATRIX":
                cols = range(n)
            else:
                sys.exit("unsupported EDGE_WEIGHT_FORMAT " + fmt)
            for j in cols:
                d[i][j] = d[j][i] = int(next(it))
    elif kind == "EUC_2D":
        for i in range(n):
            for j in range(n):
                xd = coords[i][0] - coords[j][0]
                yd = coords[i][1] - coords[j][1]
                d[i][j] = int(math.sqrt(xd * xd + yd * yd) + 0.5)
    elif kind == "GEO":
        rrr = 6378.388
        lat = [geo_radians(c[0]) for c in coords]
        lon = [geo_radians(c[1]) for c in coords]
        for i in range(n):
            for j in range(n):
                if i == j:
                    continue
                q1 = math.cos(lon[i] - lon[j])
                q2 = math.cos(lat[i] - lat[j])
                q3 = math.cos(lat[i] + lat[j])
                d[i][j] = int(rrr * math.acos(0.5 * ((1.0 + q1) * q2 - (1.0 - q1) * q3)) + 1.0)
    else:
        sys.exit("unsupported EDGE_WEIGHT_TYPE " + kind)
    return d


def main(argv):
    if len(argv) == 5 and argv[1] == "pel":
        d = matrix(*read(argv[4]))
        rows = ",\n".join("[" + ",".join(str(x) for x in row) + "]" for row in d)
        print(f"# {argv[2]}: {argv[3]}, converted by tests/tools/tsplib_matrix.py")
        print(f"{argv[2]} := [\n{rows}]:")
    elif len(argv) == 3 and argv[1] == "json":
        print(json.dumps(matrix(*read(argv[2]))))
    elif len(argv) == 4 and argv[1] == "coords":
        header, coords, _ = read(argv[3])
        print(f"NAME : {header['NAME']}")
        print(f"COMMENT : {header.get('COMMENT', '')}; coordinates from {argv[2]}")
        print("TYPE : TSP")
        print(f"DIMENSION : {header['DIMENSION']}")
        print(f"EDGE_WEIGHT_TYPE : {header['EDGE_WEIGHT_TYPE']}")
        print("NODE_COORD_SECTION")
        for i, (x, y) in enumerate(coords, 1):
            print(f"{i} {x!r} {y!r}")
        print("EOF")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
