#!/usr/bin/python3
"""Makes the two databases of real genes the DNA-against-protein tests align:
the genomic entries X65921 (the human fau 1 gene) and V00508 (human
epsilon-globin) of EMBOSS's test file hum1.dat (Debian's emboss-test
package), and the proteins of their CDS features.

Usage: make_nucpep_genes_fixture.py [HUM1_DAT] [OUT_DIR]
  (defaults: /usr/share/EMBOSS/test/embl/hum1.dat, tests/lang/fixtures)

Writes OUT_DIR/nucpep_genes_dna.db, each entry with its accession, its
description, the CDS feature's location as written (a join of exon ranges)
and its sequence, in upper case with N read as X; and
OUT_DIR/nucpep_genes_pep.db, each entry with the same accession and the
CDS's /translation.
"""
import os
import re
import sys

ACCESSIONS = ["X65921", "V00508"]


def entries(path):
    """The entries of an EMBL flat file, as lists of lines."""
    entry = []
    with open(path) as f:
        for line in f:
            entry.append(line.rstrip("\n"))
            if line.startswith("//"):
                yield entry
                entry = []


def feature_qualifiers(entry, key):
    """The location and the qualifiers (name -> value) of the first feature key."""
    location, qualifiers, current = None, {}, None
    inside = False
    for line in entry:
        if not line.startswith("FT"):
            continue
        if line[5] != " ":
            if inside:
                break
            inside = line[5:21].strip() == key
            if inside:
                location = line[21:].strip()
            continue
        if not inside:
            continue
        text = line[21:].strip()
        if text.startswith("/"):
            name, _, value = text[1:].partition("=")
            current = name
            qualifiers[name] = value
        elif current is None:
            location += text
        else:
            qualifiers[current] += text
    return location, {k: v.strip('"') for k, v in qualifiers.items()}


def sequence(entry):
    """The sequence of an entry: upper case, N read as X."""
    bases, inside = [], False
    for line in entry:
        if line.startswith("SQ"):
            inside = True
        elif line.startswith("//"):
            break
        elif inside:
            bases.append(re.sub(r"[^A-Za-z]", "", line))
    return "".join(bases).upper().replace("N", "X")


def field(entry, tag):
    return " ".join(line[5:].strip() for line in entry if line.startswith(tag + " "))


def main():
    hum1 = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/EMBOSS/test/embl/hum1.dat"
    out = sys.argv[2] if len(sys.argv) > 2 else "tests/lang/fixtures"
    genes = {}
    for entry in entries(hum1):
        accession = field(entry, "AC").split(";")[0]
        if accession in ACCESSIONS:
            cds, qualifiers = feature_qualifiers(entry, "CDS")
            genes[accession] = (field(entry, "DE"), cds, sequence(entry), qualifiers["translation"])
    missing = [a for a in ACCESSIONS if a not in genes]
    if missing:
        sys.exit("not in %s: %s" % (hum1, " ".join(missing)))
    with open(os.path.join(out, "nucpep_genes_dna.db"), "w") as dna, \
            open(os.path.join(out, "nucpep_genes_pep.db"), "w") as pep:
        dna.write("<DB>\n")
        pep.write("<DB>\n")
        for accession in ACCESSIONS:
            description, cds, bases, protein = genes[accession]
            dna.write("<E><AC>%s</AC><DE>%s</DE><CDS>%s</CDS><SEQ>%s</SEQ></E>\n" % (accession, description, cds, bases))
            pep.write("<E><AC>%s</AC><SEQ>%s</SEQ></E>\n" % (accession, protein))
        dna.write("<END>\n")
        pep.write("<END>\n")


if __name__ == "__main__":
    main()
