"""What the comparisons with Biopython share: pelmar run on a script after the
test matrices and the real proteins are read, the matrix it prints, the
proteins, and the matrix as Biopython takes it (an X row of zeros)."""
import subprocess

import numpy as np
from Bio.Align import substitution_matrices

AMINO = "ARNDCQEGHILKMFPSTWYV"

FIXTURES = [
    "ReadProgram('tests/lang/fixtures/dayhoff_counts.pel'):",
    "ReadProgram('tests/lang/fixtures/dayhoff_real.pel'):",
    "ReadProgram('tests/lang/fixtures/align_matrices.pel'):",
    "ReadProgram('tests/lang/fixtures/swiss_proteins.pel'):",
]


def run_pelmar(pelmar, script, fixtures=FIXTURES):
    """The lines pelmar prints for the fixtures followed by script."""
    run = subprocess.run([pelmar, "-q", "-B", "-l", "lib"], input="\n".join(fixtures + script) + "\n",
                         capture_output=True, text=True, check=True)
    return run.stdout.split("\n")


def print_matrix(name):
    """Statements printing the 20 x 20 scores of a matrix, one a line."""
    return ["Letters := '%s':" % AMINO,
            "for a to 20 do for b to 20 do printf('%%.17g\\n', %s[Sim, Letters[a], Letters[b]]) od od:" % name]


def read_matrix(lines):
    """The matrix printed by print_matrix, from the first 400 lines."""
    return np.array([float(v) for v in lines[:400]]).reshape(20, 20)


def proteins():
    text = open("tests/lang/fixtures/swiss_proteins.pel").read()
    body = text[text.index("Proteins := ["):]
    return [s for s in body.split("'")[1::2]]


def substitution_array(sim):
    data = np.zeros((21, 21))
    data[:20, :20] = sim
    return substitution_matrices.Array(AMINO + "X", dims=2, data=data)
