#!/usr/bin/env python3
"""Converts Swiss-Prot flat files and FASTA files (plain or gzip) into the
tagged database format, one entry a line:

    <E><ID>..</ID><AC>..</AC><DE>..</DE><OS>..</OS><SEQ>..</SEQ></E>

Sequence letters outside the 20 amino acids (or, with --dna, outside ACGTU)
become X; "<" and ">" in the text fields become parentheses.

usage: seqdb_convert.py [--dna] INPUT OUTPUT
"""
import gzip
import sys

AMINO = set("ACDEFGHIKLMNPQRSTVWY")
BASES = set("ACGTU")


def clean_text(s):
    return " ".join(s.replace("<", "(").replace(">", ")").split())


def clean_seq(s, letters):
    return "".join(c if c in letters else "X" for c in s.upper() if not c.isspace() and not c.isdigit())


def entry_line(ident, ac, de, os_, seq, letters):
    return "<E><ID>%s</ID><AC>%s</AC><DE>%s</DE><OS>%s</OS><SEQ>%s</SEQ></E>\n" % (
        clean_text(ident), clean_text(ac), clean_text(de), clean_text(os_), clean_seq(seq, letters))


def swiss_entries(lines, letters):
    ident, ac, de, os_, seq, in_seq = "", [], [], [], [], False
    for line in lines:
        code, rest = line[:2], line[5:].rstrip("\n")
        if line.startswith("//"):
            yield entry_line(ident, " ".join(ac), " ".join(de), " ".join(os_), "".join(seq), letters)
            ident, ac, de, os_, seq, in_seq = "", [], [], [], [], False
        elif in_seq:
            seq.append(line)
        elif code == "ID":
            ident = rest.split()[0]
        elif code == "AC":
            ac.append(rest.strip())
        elif code == "DE":
            de.append(rest.strip())
        elif code == "OS":
            os_.append(rest.strip())
        elif code == "SQ":
            in_seq = True


def fasta_header(header):
    """(ID, AC, DE, OS) of a FASTA header line without its '>'."""
    words = header.split(None, 1)
    first, rest = (words[0], words[1] if len(words) > 1 else "") if words else ("", "")
    parts = first.split("|")
    ident, ac = first, first
    if len(parts) >= 3 and parts[0] in ("sp", "tr"):
        ac, ident = parts[1], parts[2]
    elif len(parts) >= 4 and parts[0] == "gi":
        ac = parts[3]
    os_ = ""
    if " OS=" in " " + rest:
        before, after = (" " + rest).split(" OS=", 1)
        os_ = after.split(" OX=")[0].split(" GN=")[0].split(" PE=")[0]
        rest = before
    return ident, ac, rest, os_


def fasta_entries(lines, letters):
    header, seq = None, []
    for line in lines:
        if line.startswith(">"):
            if header is not None:
                yield entry_line(*fasta_header(header), "".join(seq), letters)
            header, seq = line[1:].strip(), []
        elif header is not None:
            seq.append(line.strip())
    if header is not None:
        yield entry_line(*fasta_header(header), "".join(seq), letters)


def main(argv):
    dna = "--dna" in argv
    args = [a for a in argv if a != "--dna"]
    if len(args) != 2:
        sys.exit(__doc__)
    source, target = args
    opener = gzip.open if source.endswith(".gz") else open
    letters = BASES if dna else AMINO
    with opener(source, "rt", encoding="latin-1") as f:
        lines = f.readlines()
    first = next((l for l in lines if l.strip()), "")
    entries = fasta_entries(lines, letters) if first.startswith(">") else swiss_entries(lines, letters)
    with open(target, "w", encoding="latin-1", newline="\n") as out:
        out.writelines(entries)


if __name__ == "__main__":
    main(sys.argv[1:])
