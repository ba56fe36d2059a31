#!/usr/bin/env python3
"""Makes the fixtures of the README's first session, once, from committed
real data (run from the repository root):

- tests/lang/fixtures/human25.fasta: 25 human proteins in UniProt's FASTA
  form (the 14-3-3 family, serotonin receptors, alpha-1-acid glycoproteins,
  AMP-kinase subunits and APOBEC3 deaminases), taken from the Swiss-Prot
  entries of tests/lang/fixtures/sw100.db;
- tests/lang/fixtures/human25.db: that file in the tagged database format,
  made by `tests/tools/seqdb_convert.py` as the README shows;
- tests/lang/fixtures/pam_counts.pel: `PamCounts`, pseudo mutation counts
  whose odds ratios are those of EMBOSS's PAM 20 log-odds matrix over the
  residue frequencies of 100 Swiss-Prot entries, and those residue counts
  (`ResidueCounts`), both from tests/lang/fixtures/dayhoff_real.pel.
"""
import re
import subprocess
import sys

FIXTURES = "tests/lang/fixtures"
FAMILIES = ("1433", "5HT", "A1AG", "AAKB", "AAKG", "ABC3")


def tag(entry, name):
    m = re.search("<%s>(.*?)</%s>" % (name, name), entry)
    return m.group(1) if m else ""


def fasta_record(entry):
    accession = tag(entry, "AC").split(";")[0]
    full = re.search(r"RecName: Full=([^;]*)", tag(entry, "DE")).group(1)
    species = tag(entry, "OS").split(" (")[0].rstrip(".")
    sequence = tag(entry, "SEQ")
    lines = [sequence[i:i + 60] for i in range(0, len(sequence), 60)]
    header = ">sp|%s|%s %s OS=%s OX=9606" % (accession, tag(entry, "ID"), full, species)
    return "\n".join([header] + lines) + "\n"


def write_fasta(path):
    with open(FIXTURES + "/sw100.db", encoding="latin-1") as f:
        entries = [line for line in f if tag(line, "ID").startswith(FAMILIES)]
    with open(path, "w", newline="\n") as out:
        out.writelines(fasta_record(e) for e in entries)


def language_list(text, name):
    body = re.search(name + r" := (\[.*?\]\]?):", text, re.S).group(1)
    return eval(body)


def write_counts(path):
    with open(FIXTURES + "/dayhoff_real.pel") as f:
        text = f.read()
    epam20 = language_list(text, "EPAM20")
    residues = language_list(text, "ResidueCounts")
    total = sum(residues)
    freq = [r / total for r in residues]
    # EPAM20 is in half-bits: the odds ratio of i and j is 2^(s/2); a count is
    # proportional to f_i f_j times that ratio.
    rows = [[0 if i == j else round(1e6 * freq[i] * freq[j] * 2 ** (epam20[i][j] / 2)) for j in range(20)]
            for i in range(20)]
    with open(path, "w", newline="\n") as out:
        out.write("# Pseudo mutation counts over the 20 amino acids (order ARNDCQEGHILKMFPSTWYV)\n"
                  "# whose odds ratios are those of EMBOSS's PAM 20 log-odds matrix over the\n"
                  "# residue frequencies of 100 Swiss-Prot entries, and those residue counts.\n"
                  "# Made by tests/tools/make_first_session_fixtures.py.\n")
        out.write("PamCounts := [\n")
        out.write(",\n".join("  [" + ", ".join(map(str, row)) + "]" for row in rows))
        out.write("]:\n")
        out.write("ResidueCounts := [" + ", ".join(map(str, residues)) + "]:\n")


def main():
    write_fasta(FIXTURES + "/human25.fasta")
    subprocess.run([sys.executable, "tests/tools/seqdb_convert.py", FIXTURES + "/human25.fasta",
                    FIXTURES + "/human25.db"], check=True)
    write_counts(FIXTURES + "/pam_counts.pel")


if __name__ == "__main__":
    main()
