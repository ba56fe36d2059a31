#!/usr/bin/env python3
"""Fuzz driver: scripts a careless or curious user could type, run one
session each, and the ways a session must never end.

Each case is a script made from a seeded generator:
  - a golden script (tests/lang/*.pel) mutated: bytes flipped, tokens deleted
    or repeated, lines spliced in from other scripts, numbers replaced by huge,
    tiny or non-finite ones, long strings, deep nesting, NUL bytes;
  - calls of the built-ins that lib/builtins binds (read from the file, so new
    ones are covered as they come), with arguments of every kind and count:
    empty, huge, negative and non-finite numbers, long strings, values that
    contain themselves, deep values, procedures, tables.
A built-in that a later part of the system brings answers "is not available
yet": an ordinary language error.

The script runs in `pelmar -q -l LIB` (not in batch mode, so that the
interrupt key can end a long loop) with a scratch folder as its working
directory, followed by lines that close whatever construct the script left
open and then print a sentinel. A case fails on:
  - a signal, a sanitizer report, an internal error ("Irrecoverable system
    error", an assertion), "Serious error", "The program terminated
    incorrectly", an uncaught C++ exception;
  - a run that does not end within 10 s and that the interrupt key does not
    bring back: interrupts are sent every 10 s, at most four times, and the
    session must answer them (end, or print something: the debugger they arm
    reports at the next statement end that it has no terminal). A run that
    answers is reported as interrupted, not as a failure, since the
    mutations make long loops of their own; a run that is still pending an
    interrupt when the next one comes ends with "Terminated by a double
    interrupt", which is a failure;
  - a session whose next statement does not work (no sentinel), or a non-zero
    exit status (unless the script may end the session itself: quit, exit,
    errorexit, ...; or its first bytes make the session refuse the input as
    not text or read it as UTF-16, where the sentinel's bytes are no longer
    its characters).
On the release build each run is limited to 4 GB of address space (or to
the limit of the golden script it was made from, NAME.limit); the
sanitizer build cannot run under such a limit, so there a run whose memory
passes 3 GB is stopped and counted apart.

Usage: fuzz.py PELMAR [--seed N] [--budget SECONDS] [--cases N] [--jobs N]
                      [--case K] [--show] [--keep DIR]
Case K of seed N is always the same script (for the kind of build: the
sanitizer build leaves out the golden scripts that need an address-space
limit): `--case K` runs only it and prints it, `--show` prints it without
running it.
"""
import argparse
import concurrent.futures
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LANG = os.path.join(ROOT, 'tests', 'lang')
BUILTINS = os.path.join(ROOT, 'lib', 'builtins')

RUN_SECONDS = 10        # a run longer than this gets the interrupt key
INTERRUPT_EVERY = 10    # seconds between interrupts (a collection of a few GB may take some)
MAX_INTERRUPTS = 4
ADDRESS_SPACE = 4 << 30          # release build
SANITIZER_RSS = 3 << 30          # sanitizer build: stopped above this

# Output that no input may ever produce.
FAILURE_MARKS = [
    ('sanitizer', re.compile(r'ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:|SUMMARY: AddressSanitizer')),
    ('internal error', re.compile(r'Irrecoverable system error')),
    ('assertion', re.compile(r'assertion failed, .* not true, file')),
    ('serious error', re.compile(r'Serious error')),
    ('terminated', re.compile(r'The program terminated incorrectly')),
    ('uncaught exception', re.compile(r'terminate called')),
    ('not interruptible', re.compile(r'===Terminated by a double interrupt===')),
]

# Words after which a script may end the session or read its own input, so
# that the sentinel cannot be expected.
ENDS_SESSION = re.compile(r'\b(quit|done|stop|exit|errorexit|server|batch|ReadLine|ReadRawLine|'
                          r'OpenReading|ReadOffsetLine|ServerSocket)\b')
# Built-ins the driver does not call: a server that serves until it is killed.
NOT_CALLED = {'ServerSocket'}

SENTINEL = 'PELMARFUZZSENTINEL'
# Each ":= := ;" is a syntax error in any statement, which abandons its line
# and starts afresh; the quote and backquote first close a string or a quoted
# name left open. Output units the script left open are closed. Exactly one
# sentinel prints in a live session.
TAIL = ''.join('\n%s:= := ;\nprintlevel := 1:\nfor i to 30 do traperror(OpenWriting(previous)) od:\n%s%d;\n'
               % (opener, SENTINEL, k) for k, opener in enumerate(['', "'", '`'], 1))

PRELUDE = """L := [1, 2]: L[2] := L:
F := g(0): F[1] := F:
D := 0: for i to 3000 do D := [D, i] od:
DD := 0: for i to 200000 do DD := [DD] od:
G := 0: for i to 200000 do G := g(G) od:
BIG := [seq(i, i=1..200000)]:
T := table(): T[1] := 5: T[x] := [1, 2]:
TT := table(): TT[1] := TT:
P := proc(a, b) a end:
A := [[1, 2, 3], [4, 5, 6], [7, 8, 10]]:
B := 2*[1.5, 2.5, 3.5]:
LONG := CreateString(100000, 'A'):
S := {1, 2, 3}:
"""

VALUES = [
    '0', '1', '-1', '2', '3', '7', '2^31', '2^62', '2^63', '-2^63', '10^10', '10^300', '-10^300',
    '1e-310', '0.5', '-0.5', '3.25', '1e308*10', '0/0', '2^(-1074)',
    "''", "'abc'", "'ACGTACGTTTGA'", "'%d %s %f %c'", "'%'", 'LONG', "'\\\\'",
    'x', 'y', 'NULL', 'true', 'false', 'FAIL',
    '[]', '[1, 2, 3]', '[[1, 2], [3, 4]]', '[1, x, 3.5]', '{}', '{1, 2}', 'S',
    '1..3', '1..10^9', '-5..5', '0..0', 'x = 1', 'x < y', 'x + 1', 'x^2', 'a.b',
    'table()', 'T', 'TT', 'L', 'L[2]', 'D', 'DD', 'G', 'BIG', 'F', 'P', 'A', 'B', 'sin', 'Foo(1, 2)',
    'proc(a) a end', '(1, 2)', "'x'", 'A[1]', 'copy(A)',
]

HUGE_NUMBERS = ['1e308', '1e309', '-1e308', '2^1024', '10^400', '1e-320', '2^63', '2^64', '10^10',
                '9223372036854775807', '99999999999999999999999999999', '0.0', '-0', '1e-5000']

TOKEN = re.compile(r"'(?:[^'\\]|\\.|'')*'?|`[^`]*`?|#[^\n]*|\d+(?:\.\d*)?(?:[eE][-+]?\d+)?|"
                   r"[A-Za-z_][A-Za-z_0-9]*|:=|\.\.|<=|>=|<>|->|\s+|.", re.S)
NUMBER = re.compile(r'\d+(?:\.\d*)?(?:[eE][-+]?\d+)?$')


def read_goldens(sanitized):
    """(text, address-space limit in bytes or None) of the golden scripts; on
    the sanitizer build, without those that need a limit (there they would
    fill gigabytes)."""
    scripts = []
    for name in sorted(os.listdir(LANG)):
        if not name.endswith('.pel'):
            continue
        limit_file = os.path.join(LANG, name[:-4] + '.limit')
        limit = None
        if os.path.exists(limit_file):
            if sanitized:
                continue
            with open(limit_file) as f:
                limit = int(f.read()) * 1024
        with open(os.path.join(LANG, name), 'rb') as f:
            scripts.append((f.read().decode('latin-1'), limit))
    return scripts


def read_builtins():
    """(name, number of parameters) of every built-in lib/builtins binds."""
    found = []
    pattern = re.compile(r'^(\w+)\s*:=\s*proc\(([^)]*)\).*\bbuiltin\b', re.M)
    with open(BUILTINS) as f:
        for m in pattern.finditer(f.read()):
            params = [p for p in m.group(2).split(',') if p.strip()]
            if m.group(1) not in NOT_CALLED:
                found.append((m.group(1), len(params)))
    return found


class Generator:
    def __init__(self, goldens, builtins):
        self.goldens = goldens
        self.builtins = builtins

    def script(self, rng):
        """(script, address-space limit in bytes or None)."""
        if rng.random() < 0.5:
            return self.mutated(rng)
        return self.calls(rng), None

    # ---- mutated golden scripts ---------------------------------------------------
    def mutated(self, rng):
        """A golden script mutated, run under its own limit if it has one."""
        text, limit = rng.choice(self.goldens)
        for _ in range(rng.randint(1, 4)):
            text = rng.choice(self.mutations)(self, rng, text)
        return text, limit

    def flip_bytes(self, rng, text):
        chars = list(text)
        for _ in range(rng.randint(1, 8)):
            if chars:
                i = rng.randrange(len(chars))
                chars[i] = chr(ord(chars[i]) ^ (1 << rng.randrange(7)))
        return ''.join(chars)

    def delete_tokens(self, rng, text):
        tokens = TOKEN.findall(text)
        for _ in range(rng.randint(1, 5)):
            if tokens:
                i = rng.randrange(len(tokens))
                del tokens[i:i + rng.randint(1, 3)]
        return ''.join(tokens)

    def repeat_tokens(self, rng, text):
        tokens = TOKEN.findall(text)
        if tokens:
            i = rng.randrange(len(tokens))
            tokens[i:i] = tokens[i:i + rng.randint(1, 4)] * rng.randint(1, 50)
        return ''.join(tokens)

    def splice_lines(self, rng, text):
        lines = text.split('\n')
        other = rng.choice(self.goldens)[0].split('\n')
        for _ in range(rng.randint(1, 5)):
            lines.insert(rng.randint(0, len(lines)), rng.choice(other))
        return '\n'.join(lines)

    def odd_numbers(self, rng, text):
        tokens = TOKEN.findall(text)
        places = [i for i, t in enumerate(tokens) if NUMBER.match(t)]
        for i in rng.sample(places, min(len(places), rng.randint(1, 4))):
            tokens[i] = rng.choice(HUGE_NUMBERS)
        return ''.join(tokens)

    def long_string(self, rng, text):
        tokens = TOKEN.findall(text)
        if tokens:
            fill = rng.choice('AC x%\\\'')
            tokens.insert(rng.randrange(len(tokens)), "'" + fill * rng.choice([1000, 70000, 200000]) + "'")
        return ''.join(tokens)

    def deep_nesting(self, rng, text):
        tokens = TOKEN.findall(text)
        if tokens:
            opener, closer = rng.choice([('(', ')'), ('[', ']'), ('{', '}'), ('f(', ')'), ('-', ''),
                                         ('not ', ''), ('x -> ', '')])
            depth = rng.choice([100, 5000, 20000])
            i = rng.randrange(len(tokens))
            tokens.insert(i, opener * depth + '1' + closer * depth)
        return ''.join(tokens)

    def nul_bytes(self, rng, text):
        chars = list(text)
        for _ in range(rng.randint(1, 4)):
            chars.insert(rng.randint(0, len(chars)), '\0')
        return ''.join(chars)

    mutations = [flip_bytes, delete_tokens, repeat_tokens, splice_lines, odd_numbers, long_string,
                 deep_nesting, nul_bytes]

    # ---- calls of built-ins -------------------------------------------------------
    def argument(self, rng, depth):
        if depth < 2 and rng.random() < 0.15:
            return self.call(rng, depth + 1)
        return rng.choice(VALUES)

    def call(self, rng, depth=0):
        name, nparams = rng.choice(self.builtins)
        count = rng.choice([nparams, nparams, rng.randint(0, nparams + 2), rng.randint(0, 6)])
        return '%s(%s)' % (name, ', '.join(self.argument(rng, depth) for _ in range(count)))

    def calls(self, rng):
        lines = [PRELUDE]
        for _ in range(rng.randint(5, 25)):
            lines.append(self.call(rng) + rng.choice([';', ':']) + '\n')
        return ''.join(lines)


def generate(generator, seed, case):
    return generator.script(random.Random('%d:%d' % (seed, case)))


# ---- running one case ------------------------------------------------------------------

def is_sanitized(pelmar):
    with open(pelmar, 'rb') as f:
        return b'__asan_init' in f.read()


def rss_bytes(pid):
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def kill_session(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except OSError:
        pass


def read_output(path):
    size = os.path.getsize(path)
    with open(path, 'rb') as f:
        if size <= (64 << 20):
            return f.read().decode('latin-1')
        head = f.read(8 << 20)
        f.seek(size - (8 << 20))
        return (head + b'\n...\n' + f.read()).decode('latin-1')


def run_case(pelmar, script, limit, sanitized):
    """(outcome, output): outcome is 'ok', 'interrupted', 'memory' or a failure."""
    scratch = tempfile.mkdtemp(prefix='pelmar_fuzz_')
    try:
        shutil.copytree(os.path.join(LANG, 'fixtures'), os.path.join(scratch, 'fixtures'))
        with open(os.path.join(scratch, 'script.pel'), 'w', encoding='latin-1') as f:
            f.write(script + TAIL)
        # Scripts write relative names, names under $PWD and under ~: all
        # of them land in the scratch folder.
        env = dict(os.environ, PWD=scratch, HOME=scratch, TMPDIR=scratch)
        env['ASAN_OPTIONS'] = 'detect_leaks=0:abort_on_error=0:' + env.get('ASAN_OPTIONS', '')

        def limits():
            # The interrupts sent below must reach pelmar however this
            # driver was started (a background job may ignore them).
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if not sanitized:
                space = min(limit or ADDRESS_SPACE, ADDRESS_SPACE)
                resource.setrlimit(resource.RLIMIT_AS, (space, space))

        with open(os.path.join(scratch, 'script.pel'), 'rb') as stdin, \
                open(os.path.join(scratch, 'output'), 'wb') as stdout:
            proc = subprocess.Popen([pelmar, '-q', '-l', os.path.join(ROOT, 'lib')], stdin=stdin,
                                    stdout=stdout, stderr=subprocess.STDOUT, cwd=scratch, env=env,
                                    start_new_session=True, preexec_fn=limits)
            deadline = time.monotonic() + RUN_SECONDS
            interrupts = 0
            output_at_first_interrupt = 0
            outcome = None
            while proc.poll() is None:
                now = time.monotonic()
                if sanitized and rss_bytes(proc.pid) > SANITIZER_RSS:
                    kill_session(proc)
                    outcome = 'memory'
                elif now > deadline:
                    if interrupts == 0:
                        output_at_first_interrupt = os.path.getsize(stdout.name)
                    if interrupts < MAX_INTERRUPTS:
                        proc.send_signal(signal.SIGINT)
                        interrupts += 1
                        deadline = now + INTERRUPT_EVERY
                    else:
                        # A session that answers the interrupt key says so:
                        # the debugger it arms reports at the next statement
                        # end that it has no terminal. Silence means stuck.
                        kill_session(proc)
                        moved = os.path.getsize(stdout.name) > output_at_first_interrupt
                        outcome = 'interrupted' if moved else 'wedged: the interrupt key does not end the statement'
                time.sleep(0.02)
            status = proc.wait()
            kill_session(proc)  # commands the script left running
        output = read_output(os.path.join(scratch, 'output'))
        if outcome is None:
            outcome = judge(script, status, output, interrupts)
        return outcome, output
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def read_as_bytes(script):
    """Whether the session reads the script, and the sentinel after it, as
    plain bytes: input whose first byte is not text is refused whole, and
    after a UTF-16 byte-order mark the sentinel's bytes are no longer read
    as its characters."""
    if not script:
        return True
    first = ord(script[0])
    if first in (0xFF, 0xFE):
        return False
    return 32 <= first <= 126 or 8 <= first <= 13 or script.startswith('\xef\xbb\xbf')


def judge(script, status, output, interrupts):
    for what, mark in FAILURE_MARKS:
        if mark.search(output):
            return what
    if status < 0:
        return 'signal %d' % -status
    if not ENDS_SESSION.search(script) and read_as_bytes(script):
        if status != 0:
            return 'exit status %d' % status
        if SENTINEL not in output:
            return 'dead session: the statement after the script does not work'
    return 'interrupted' if interrupts else 'ok'


QUIET_OUTCOMES = ('ok', 'interrupted', 'memory')


def report(seed, case, outcome, script, output, keep):
    print('== FAILURE (%s): seed %d, case %d' % (outcome, seed, case))
    shown = script if len(script) < 4000 else script[:2000] + '\n[...]\n' + script[-1500:]
    print('-- script:')
    print(shown)
    print('-- last output:')
    print(output[-2000:])
    if keep:
        os.makedirs(keep, exist_ok=True)
        with open(os.path.join(keep, 'seed%d_case%d.pel' % (seed, case)), 'w', encoding='latin-1') as f:
            f.write(script)
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('pelmar')
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--budget', type=float, default=120, help='seconds to run cases for')
    parser.add_argument('--cases', type=int, default=None, help='at most this many cases')
    parser.add_argument('--jobs', type=int, default=min(2, os.cpu_count() or 1))
    parser.add_argument('--case', type=int, default=None, help='run (or show) only this case')
    parser.add_argument('--show', action='store_true', help='print the script of --case without running it')
    parser.add_argument('--keep', default=None, help='a folder to save the scripts that fail in')
    a = parser.parse_args()

    pelmar = os.path.abspath(a.pelmar)
    sanitized = is_sanitized(pelmar)
    generator = Generator(read_goldens(sanitized), read_builtins())
    if a.case is not None:
        script, limit = generate(generator, a.seed, a.case)
        print(script)
        if a.show:
            return 0
        outcome, output = run_case(pelmar, script, limit, sanitized)
        print('-- outcome: %s\n-- output:\n%s' % (outcome, output[-4000:]))
        return 0 if outcome in QUIET_OUTCOMES else 1

    start = time.monotonic()
    counts = {}
    failures = 0
    lock = threading.Lock()
    next_case = [0]

    def worker():
        nonlocal failures
        while True:
            with lock:
                case = next_case[0]
                if time.monotonic() - start > a.budget or (a.cases is not None and case >= a.cases):
                    return
                next_case[0] += 1
            script, limit = generate(generator, a.seed, case)
            outcome, output = run_case(pelmar, script, limit, sanitized)
            with lock:
                key = outcome if outcome in QUIET_OUTCOMES else 'FAILED'
                counts[key] = counts.get(key, 0) + 1
                if outcome not in QUIET_OUTCOMES:
                    failures += 1
                    report(a.seed, case, outcome, script, output, a.keep)
                elif outcome == 'interrupted':
                    print('(seed %d, case %d ran past %d s and was interrupted)' % (a.seed, case, RUN_SECONDS))

    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for f in [pool.submit(worker) for _ in range(a.jobs)]:
            f.result()
    total = sum(counts.values())
    print('fuzz: seed %d, %d cases in %.0f s (%s)%s' % (
        a.seed, total, time.monotonic() - start, ', '.join('%s %d' % kv for kv in sorted(counts.items())),
        ', sanitizer build' if sanitized else ''))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
