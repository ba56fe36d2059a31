#!/usr/bin/python3
"""The introns pelmar finds in two real genes, compared with their EMBL
annotation and with exonerate's protein2genome model.

Usage: nucpep_vs_exonerate.py PELMAR   (run from the repository root)

For each entry of tests/lang/fixtures/nucpep_genes_dna.db (made by
make_nucpep_genes_fixture.py) the CDS stretch, from the first exon's first
base to the last exon's last base before the stop codon, is scored against
the entry's protein by NucPepDynProg with the GT..AG intron scores of
nucpep_gtag.pel (an intron opening for -30) and aligned by AlignNucPepMatch
with the same scores, under the PAM 250 test matrix. Its introns, in the
entry's coordinates, are compared with the gaps between the annotated
exons and, when exonerate is installed, with the introns of exonerate's GFF
(--model protein2genome, the whole entry against the protein): every start
and end must lie within 3 bases of the other's, intron for intron. Scores
are not compared (the models differ).

Each gene is also found without its annotation: GetAllNucPepMatches with
the same intron scores and goal -1 over the whole entry gives one match,
which must start within 3 bases of the first exon and hold the protein
within 3 amino acids; AlignNucPepMatch on that match places its introns,
compared with the same peers.

Prints the introns of each and a closing line "N passed, N failed" (one
check per gene and peer, and one for each match found); exit status 0 when
none failed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FIXTURES = "tests/lang/fixtures"
TOLERANCE = 3


def genes():
    """(accession, exon ranges, bases) of the DNA fixture, and the proteins."""
    with open(os.path.join(FIXTURES, "nucpep_genes_dna.db")) as f:
        dna = re.findall(r"<AC>(\w+)</AC>.*?<CDS>join\(([^)]*)\)</CDS><SEQ>([A-Z]*)</SEQ>", f.read())
    with open(os.path.join(FIXTURES, "nucpep_genes_pep.db")) as f:
        proteins = dict(re.findall(r"<AC>(\w+)</AC><SEQ>([A-Z]*)</SEQ>", f.read()))
    out = []
    for accession, join, bases in dna:
        exons = [tuple(int(x) for x in part.split("..")) for part in join.split(",")]
        out.append((accession, exons, bases, proteins[accession]))
    return out


def annotated_introns(exons):
    return [(exons[k][1] + 1, exons[k + 1][0] - 1) for k in range(len(exons) - 1)]


def pelmar_introns(pelmar, workdir, gene_list):
    """The introns AlignNucPepMatch finds, per accession, in entry coordinates."""
    root = os.getcwd()
    lines = [
        "ReadProgram('%s/%s/dayhoff_counts.pel'):" % (root, FIXTURES),
        "ReadProgram('%s/%s/dayhoff_real.pel'):" % (root, FIXTURES),
        "ReadProgram('%s/%s/align_matrices.pel'):" % (root, FIXTURES),
        "ReadProgram('%s/%s/nucpep_gtag.pel'):" % (root, FIXTURES),
        "DM := PamDM:",
        "printlevel := 0:",
        "NucDB := ReadDb('nucpep_genes_dna.db'): PepDB := ReadDb('nucpep_genes_pep.db'):",
        "printlevel := 1:",
        "SeqOfs := proc(k) GetOffset(Entry(k), DB) + SearchString('<SEQ>', Entry(k)) + 5 end:",
    ]
    for k, (accession, exons, _, protein) in enumerate(gene_list, 1):
        first, last = exons[0][0], exons[-1][1] - 3
        lines += [
            "DB := NucDB: o := SeqOfs(%d) + %d: DB := PepDB: p := SeqOfs(%d):" % (k, first - 1, k),
            "nuc := NucDB[string, o + 1 .. o + %d]:" % (last - first + 1),
            "s := NucPepDynProg(nuc, PepDB[string, p + 1 .. p + %d], DM, %d, %d, GTAG(nuc, 250, -30)):"
            % (len(protein), last - first + 1, len(protein)),
            "m := AlignNucPepMatch(NucPepMatch(s[1], o, p, %d, %d, 250, 0, noeval(GTAG(-30))), DM):"
            % (last - first + 1, len(protein)),
            "for i in m[11] do printf('%s %%d %%d\\n', op(1, i[2]) + %d, op(2, i[2]) + %d) od:"
            % (accession, first - 1, first - 1),
            # The gene searched for over the whole entry.
            "DB := NucDB: o := SeqOfs(%d): DB := PepDB:" % k,
            "r := GetAllNucPepMatches(NucPepMatch(0, o, p, 0, %d, 250, 0, noeval(GTAG(-30))), DM, -1):" % len(protein),
            "printf('%s/found %%d %%d %%d\\n', length(r), op(2, r[1]) - o + 1, op(5, r[1])):" % accession,
            "m := AlignNucPepMatch(r[1], DM):",
            "for i in m[11] do printf('%s/found %%d %%d\\n', op(1, i[2]) + op(2, m) - o, op(2, i[2]) + op(2, m) - o) od:"
            % accession,
        ]
    run = subprocess.run([pelmar, "-q", "-B", "-l", os.path.join(root, "lib")], input="\n".join(lines) + "\n",
                         capture_output=True, text=True, cwd=workdir)
    found = {key: [] for accession, _, _, _ in gene_list for key in (accession, accession + "/found")}
    matches = {}
    for line in run.stdout.splitlines():
        part = line.split()
        if len(part) == 3 and part[0] in found:
            found[part[0]].append((int(part[1]), int(part[2])))
        elif len(part) == 4 and part[0] in found:
            matches[part[0]] = tuple(int(x) for x in part[1:])
        else:
            print("pelmar: " + line)
    return found, matches


def exonerate_introns(workdir, accession, bases, protein):
    dna, pep = os.path.join(workdir, accession + ".fa"), os.path.join(workdir, accession + "_pep.fa")
    with open(dna, "w") as f:
        f.write(">%s\n%s\n" % (accession, bases.replace("X", "N")))
    with open(pep, "w") as f:
        f.write(">%s\n%s\n" % (accession, protein))
    run = subprocess.run(["exonerate", "--model", "protein2genome", "--showtargetgff", "yes", "--showalignment",
                          "no", "--showvulgar", "no", "--bestn", "1", "-q", pep, "-t", dna],
                         capture_output=True, text=True)
    introns = []
    for line in run.stdout.splitlines():
        field = line.split("\t")
        if len(field) > 4 and field[2] == "intron":
            introns.append((int(field[3]), int(field[4])))
    return introns


def close(found, wanted):
    return len(found) == len(wanted) and all(
        abs(a[0] - b[0]) <= TOLERANCE and abs(a[1] - b[1]) <= TOLERANCE for a, b in zip(found, wanted))


def main():
    pelmar = os.path.abspath(sys.argv[1])
    gene_list = genes()
    passed = failed = 0
    with tempfile.TemporaryDirectory() as workdir:
        for name in ("nucpep_genes_dna.db", "nucpep_genes_pep.db"):
            shutil.copy(os.path.join(FIXTURES, name), workdir)
        found, matches = pelmar_introns(pelmar, workdir, gene_list)
        have_exonerate = shutil.which("exonerate") is not None
        if not have_exonerate:
            print("exonerate is not installed: introns compared with the annotation only")
        for accession, exons, bases, protein in gene_list:
            # One match, from the first exon, with the whole protein.
            count, start, aas = matches.get(accession + "/found", (0, 0, 0))
            ok = count == 1 and abs(start - exons[0][0]) <= TOLERANCE and abs(aas - len(protein)) <= TOLERANCE
            print("%s found: %d match at base %d with %d amino acids %s" % (
                accession, count, start, aas, "agrees" if ok else "DIFFERS"))
            passed, failed = passed + ok, failed + (not ok)
            peers = [("annotation", annotated_introns(exons))]
            if have_exonerate:
                peers.append(("exonerate", exonerate_introns(workdir, accession, bases, protein)))
            for key in (accession, accession + "/found"):
                print("%s pelmar: %s" % (key, found[key]))
                for peer, introns in peers:
                    ok = close(found[key], introns)
                    print("%s %s: %s %s" % (key, peer, introns, "agrees" if ok else "DIFFERS"))
                    passed, failed = passed + ok, failed + (not ok)
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
