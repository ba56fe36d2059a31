#!/usr/bin/env python3
"""Checks that the README's first session is what pelmar does: its statements
are those of tests/lang/readme_session.pel, in order, and its answers are the
output that golden script must give (tests/lang/readme_session.out, blank
lines aside), where a line "..." stands for one or more lines left out. Also
checks that the converter the README names makes the committed database from
the FASTA file.

usage: readme_session.py REPOSITORY
"""
import filecmp
import os
import subprocess
import sys
import tempfile

MARKER = "<!-- The session below is checked by tests/readme_session.py"


def session_block(readme):
    lines = readme.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(MARKER)) + 1
    block = []
    for line in lines[start:]:
        if line.startswith("    "):
            block.append(line[4:])
        elif line.strip() and block:
            break
    return block


def answers_match(shown, printed):
    """Whether the shown lines, "..." standing for one or more lines, are the printed lines."""
    if not shown:
        return not printed
    if shown[0] == "...":
        return any(answers_match(shown[1:], printed[k:]) for k in range(1, len(printed) + 1))
    return bool(printed) and shown[0] == printed[0] and answers_match(shown[1:], printed[1:])


def main(root):
    with open(os.path.join(root, "README.md")) as f:
        block = session_block(f.read())
    lang = os.path.join(root, "tests", "lang")
    with open(os.path.join(lang, "readme_session.pel")) as f:
        statements = [l for l in f.read().splitlines() if l.strip() and not l.startswith("#")]
    with open(os.path.join(lang, "readme_session.out")) as f:
        printed = [l for l in f.read().splitlines() if l.strip()]
    failures = []
    shown_statements = [l[2:] for l in block if l.startswith("> ")]
    if shown_statements != statements:
        failures.append("the README's statements differ from readme_session.pel")
    answers = [l for l in block if not l.startswith("> ")]
    if not answers_match(answers, printed):
        failures.append("the README's answers differ from readme_session.out")
    with tempfile.TemporaryDirectory() as tmp:
        made = os.path.join(tmp, "human25.db")
        subprocess.run([sys.executable, os.path.join(root, "tests", "tools", "seqdb_convert.py"),
                        os.path.join(lang, "fixtures", "human25.fasta"), made], check=True)
        if not filecmp.cmp(made, os.path.join(lang, "fixtures", "human25.db"), shallow=False):
            failures.append("seqdb_convert.py does not make fixtures/human25.db from human25.fasta")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
