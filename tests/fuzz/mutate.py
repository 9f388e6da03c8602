#!/usr/bin/env python3
"""Mutation fuzzer for machines without clang: runs mutated statements from
the seed corpus through the console program of the sanitizer build.

Each worker keeps one console session (inside kwo_sandbox, in a scratch
directory with a scratch HOME) and feeds it inputs on standard input. Every
input starts with .FULL_RESET_SESSION and ends with a check that the session
still computes a fixed assignment, whose printed marker also tells that the
input has finished. A statement still running after --interrupt seconds gets
SIGINT (the console's Ctrl-C); an input not finished --timeout seconds later
is a hang. A session that dies (sanitizer report, signal) is a crash; a leak
report when the session ends is a leak. Each finding is written to
--artifacts as crash-/timeout-/leak-/unusable-<sha1> (the statements) with a
.log beside it; crashes and hangs are minimised line by line first.

Statements that read standard input (READ, GET_KBRD, executive commands)
are left out, since in this driver standard input carries the statements,
and so is EXIT, which ends the console session.
"""
import argparse
import hashlib
import os
import random
import re
import select
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MARK = 'KWO-FUZZ-DONE'
INTERESTING = ['0', '-1', '1', '255', '32767', '-32768', '2147483647', '-2147483648L', '4294967296LL',
               '9223372036854775807LL', '-9223372036854775808LL', '1e308', '-1e308', '1e-320', '!values.f_nan',
               '!values.d_infinity', '0b', "''", '[]', '!null', '[0]', '[-1]', '[*]', '1e9', '2^31']
SKIP = re.compile(r"^\s*\.(?!(full_)?reset_session)|\bread\b|\bget_kbrd\b|\bexit\b", re.I)


def load_seeds(path):
    seeds = []
    for name in sorted(os.listdir(path)):
        with open(os.path.join(path, name), encoding='utf-8', errors='replace') as f:
            lines = [l for l in f.read().splitlines() if l.strip()]
        if lines:
            seeds.append(lines)
    return seeds


def load_dict(path):
    toks = []
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                line = line.strip()
                if line.startswith('"') and line.endswith('"'):
                    toks.append(line[1:-1].replace('\\"', '"').replace('\\\\', '\\'))
    return toks or ['print', 'x', '=', '+', '[', ']']


_token = re.compile(r"'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|[A-Za-z_!][A-Za-z0-9_$]*|\d+(?:\.\d*)?(?:[eEdD][-+]?\d+)?\w*|\S")


class Mutator:
    def __init__(self, seeds, words, rng):
        self.seeds, self.words, self.rng = seeds, words, rng

    def pick_statements(self):
        r = self.rng
        out = []
        for _ in range(r.choice([1, 1, 2, 3])):
            s = r.choice(self.seeds)
            a = r.randrange(len(s))
            out += s[a:a + r.randint(1, 6)]
        return out

    def mutate_line(self, line):
        r = self.rng
        toks = _token.findall(line) or ['x']
        k = r.randrange(9)
        i = r.randrange(len(toks))
        if k == 0:
            toks[i] = r.choice(self.words)
        elif k == 1:
            toks.insert(i, r.choice(self.words))
        elif k == 2:
            del toks[i:i + r.randint(1, 3)]
        elif k == 3:
            toks[i] = r.choice(INTERESTING)
        elif k == 4:
            toks[i:i] = toks[i:i + r.randint(1, 4)]
        elif k == 5:
            toks.insert(i, r.choice('()[]{},.:*+-=&$\'"`#^<>?~@'))
        elif k == 6:
            toks[i] = '(' + toks[i] + ')' + r.choice(['++', '--', '.a', '[0]', '[*]', '->x()', ''])
        elif k == 7:
            j = r.randrange(len(toks))
            toks[i], toks[j] = toks[j], toks[i]
        else:
            toks[i] = ''.join(r.choice([c, chr(r.randrange(32, 127))]) for c in toks[i])
        text = ' '.join(toks)
        if r.random() < 0.01:
            text += bytes([r.randrange(128, 256)]).decode('latin-1')
        return text

    def input(self):
        r = self.rng
        stmts = self.pick_statements()
        for _ in range(r.randint(1, 4)):
            i = r.randrange(len(stmts))
            if r.random() < 0.15 and len(stmts) > 1:
                j = r.randrange(len(stmts))
                stmts[i] = stmts[i] + ' & ' + stmts[j]
            else:
                stmts[i] = self.mutate_line(stmts[i])
        clean = []
        for s in stmts:
            s = s.rstrip().rstrip('$').rstrip()
            if s and not SKIP.search(s):
                clean.append(s[:2000])
        return clean


class Session:
    """One console session inside the sandbox."""

    def __init__(self, args, scratch, prelude):
        self.work = os.path.join(scratch, 'work')
        home = os.path.join(scratch, 'home')
        for d in (self.work, home):
            os.makedirs(d, exist_ok=True)
        env = dict(os.environ, HOME=home, KWO_PATH='')
        env.pop('DISPLAY', None)
        cmd = [args.sandbox, '-w', scratch]
        if env.get('ASAN_SYMBOLIZER_PATH'):
            cmd += ['-x', env['ASAN_SYMBOLIZER_PATH']]
        cmd += ['--', args.kwo, '-quiet']
        self.proc = subprocess.Popen(cmd, cwd=self.work, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.out = b''
        self.n = 0
        self.send(prelude)

    def send(self, lines):
        try:
            self.proc.stdin.write(('\n'.join(lines) + '\n').encode('utf-8', errors='replace'))
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, OSError):
            return False

    def run(self, stmts, interrupt, timeout):
        """'ok', 'unusable', 'crash' or 'timeout', and the output of the input."""
        self.n += 1
        marker = '%s %d' % (MARK, self.n)
        self.out = b''
        # The check is tried three times: an error in a timer callback the
        # input set up is reported at (and stops) the statement it fires in.
        lines = ['.full_reset_session'] + stmts + [
            'retall', "kwo_fuzz_check = 'ok' + strtrim(6 * 7, 2)",
            "print, '%s ', kwo_fuzz_check, ' %d'" % (MARK, self.n)] * 3
        if not self.send(lines):
            return 'crash', self.drain()
        start = time.time()
        interrupted = 0.0
        fd = self.proc.stdout.fileno()
        while True:
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    self.proc.wait()
                    return 'crash', self.out.decode('utf-8', 'replace')
                self.out += chunk
                text = self.out.decode('utf-8', 'replace')
                m = re.search(re.escape(MARK) + r' (\S*) %d\b' % self.n, text)
                if m:
                    return ('ok' if m.group(1) == 'ok42' else 'unusable'), text
                if len(self.out) > 4 << 20:
                    self.out = self.out[-(1 << 20):]
            now = time.time()
            if now - start > interrupt and now - interrupted > 0.5:
                interrupted = now
                self.proc.send_signal(signal.SIGINT)
            if now - start > interrupt + timeout:
                self.kill()
                return 'timeout', self.out.decode('utf-8', 'replace')

    def drain(self):
        try:
            rest = self.proc.stdout.read()
        except OSError:
            rest = b''
        self.proc.wait()
        return (self.out + (rest or b'')).decode('utf-8', 'replace')

    def close(self):
        """Ends the session; the leak report (if any) and the status."""
        try:
            out, _ = self.proc.communicate(b'exit\n', timeout=60)
        except (subprocess.TimeoutExpired, OSError, ValueError):
            self.kill()
            return '', 0
        return out.decode('utf-8', 'replace'), self.proc.returncode

    def kill(self):
        try:
            self.proc.kill()
        except OSError:
            pass
        self.proc.wait()


class Driver:
    def __init__(self, args):
        self.args = args
        with open(os.path.join(HERE, 'prelude.pro')) as f:
            self.prelude = [l.rstrip('\n') for l in f if l.strip() and not l.startswith(';')]
        self.lock = threading.Lock()
        self.findings = 0
        self.runs = 0
        self.seen = set()

    def outcome(self, stmts, scratch):
        s = Session(self.args, scratch, self.prelude)
        kind, _ = s.run(stmts, self.args.interrupt, self.args.timeout)
        if kind in ('ok', 'unusable'):
            s.kill()
        return kind

    def minimise(self, stmts, kind, scratch):
        """Drops statements while the finding stays (a few dozen runs at most,
        a few for hangs, whose every run lasts until the time limit)."""
        budget = 6 if kind == 'timeout' else 60
        i = 0
        while i < len(stmts) and budget > 0 and len(stmts) > 1:
            trial = stmts[:i] + stmts[i + 1:]
            budget -= 1
            if self.outcome(trial, scratch) == kind:
                stmts = trial
            else:
                i += 1
        return stmts

    def save(self, kind, stmts, log, scratch, history=None):
        if kind in ('crash', 'timeout', 'unusable'):
            candidate = stmts
            if history and self.outcome(stmts, scratch) != kind:
                candidate = [l for h in history for l in h] + stmts  # needs the statements before it
            if self.outcome(candidate, scratch) == kind:
                stmts = self.minimise(candidate, kind, scratch)
            else:
                log = 'Not reproduced from these statements alone.\n' + log
        text = '\n'.join(stmts) + '\n'
        digest = hashlib.sha1(text.encode('utf-8', 'replace')).hexdigest()
        with self.lock:
            if (kind, digest) in self.seen:
                return
            self.seen.add((kind, digest))
            self.findings += 1
        path = os.path.join(self.args.artifacts, '%s-%s' % (kind, digest))
        with open(path, 'w', encoding='utf-8', errors='replace') as f:
            f.write(text)
        with open(path + '.log', 'w', encoding='utf-8', errors='replace') as f:
            f.write(log[-20000:])
        print('mutate.py: %s written to %s' % (kind, path), flush=True)

    def worker(self, n, deadline):
        rng = random.Random(self.args.seed + n)
        mut = Mutator(self.seeds, self.words, rng)
        scratch = os.path.join(self.args.scratch, 'job%d' % n)
        min_scratch = os.path.join(self.args.scratch, 'min%d' % n)
        while time.time() < deadline:
            s = Session(self.args, scratch, self.prelude)
            history = []
            for _ in range(self.args.per_session):
                if time.time() >= deadline:
                    break
                stmts = mut.input()
                if not stmts:
                    continue
                kind, log = s.run(stmts, self.args.interrupt, self.args.timeout)
                with self.lock:
                    self.runs += 1
                if kind != 'ok':
                    if kind == 'unusable':
                        s.kill()
                    self.save(kind, stmts, log, min_scratch, history[-8:])
                    break
                history.append(stmts)
            else:
                out, rc = s.close()
                # (LeakSanitizer giving up, say with thousands of pool threads, is no finding.)
                leak = 'LeakSanitizer: detected memory leaks' in out
                if leak or 'ERROR: AddressSanitizer' in out or 'runtime error' in out:
                    self.save('leak' if leak else 'crash', [l for h in history for l in h], out, min_scratch)
                continue
            if s.proc.poll() is None:
                s.kill()

    def guarded_worker(self, n, deadline):
        try:
            self.worker(n, deadline)
        except Exception as e:  # a fault of the driver, not a finding
            print('mutate.py: worker %d failed: %r' % (n, e), flush=True)
            self.broken = True

    def main(self):
        a = self.args
        for name in ('kwo', 'sandbox', 'seeds', 'dict', 'artifacts', 'scratch'):
            if getattr(a, name):
                setattr(a, name, os.path.abspath(getattr(a, name)))
        self.broken = False
        self.seeds = load_seeds(a.seeds)
        self.words = load_dict(a.dict)
        os.makedirs(a.artifacts, exist_ok=True)
        deadline = time.time() + a.seconds
        threads = [threading.Thread(target=self.guarded_worker, args=(i, deadline)) for i in range(a.jobs)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print('mutate.py: %d inputs run, %d finding(s)' % (self.runs, self.findings), flush=True)
        return 2 if self.broken else 1 if self.findings else 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument('--kwo', required=True)
    p.add_argument('--sandbox', required=True)
    p.add_argument('--seeds', required=True)
    p.add_argument('--dict')
    p.add_argument('--artifacts', required=True)
    p.add_argument('--scratch', required=True)
    p.add_argument('--seconds', type=float, default=60)
    p.add_argument('--jobs', type=int, default=1)
    p.add_argument('--interrupt', type=float, default=2.0)
    p.add_argument('--timeout', type=float, default=20.0)
    p.add_argument('--per-session', type=int, default=200)
    p.add_argument('--seed', type=int, default=int(time.time()))
    sys.exit(Driver(p.parse_args()).main())


if __name__ == '__main__':
    main()
