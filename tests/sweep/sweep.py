#!/usr/bin/env python3
"""The programs where they read, write and report, with every path they touch
made hostile in turn.

Each scenario of scenarios.py runs twice on a fresh machine root under strace;
every path below the root that both runs touched (opened in any mode, made,
renamed, linked or removed) is a site. Then, for each site and each kind of
fault, the scenario runs again on a fresh root with the fault in place:

  fifo      a named pipe at the path
  folder    an empty folder at the path (files only)
  devzero   a symbolic link to /dev/zero at the path
  linkout   a symbolic link at the path to a copy of what was there, outside
            the root
  hardlink  the path a second name (a hard link) of a copy of what was there,
            outside the root (files written only)
  unreadable  the path with no permissions (made empty when absent)
  roparent  the path's folder read-only

and the run must end within the bound (killed after), not crash, change
nothing outside the root (the link's target, its content and time, and no new
file beside it), leave no process behind, and, where a step could not do its
work (its exit code differs from the run without a fault, or it ended as
usual while the fault still stands where it writes), say so: the path's
name, or its folder's, on its output or in a log of the machine. A second set
of cases starts each scenario on a root that cannot be made: below a regular
file, in a read-only folder, on a full file system.

The scenarios run without the capabilities that let root pass over file
permissions (setpriv), so that the permission faults hold.

  sweep.py --bin DIR [--scenario NAME]... [--program NAME]... [--first]
           [--writes-only|--written-files] [--site PATH]... [--kinds K,...] [--no-root-cases] [--jobs N]
           [--group N] [--shard I/N] [--bound S] [--expected FILE] [--keep DIR]

--program keeps the scenarios of a program (repeatable), --first only the
first one of each;
--writes-only keeps the sites written, --written-files the files written
(`make test` runs each program's first scenario so);
--group N puts up to N faults in one run where they cannot meet (other
folders, none below another, none named by a word of another's path): each
counts as passed by its own check, and those that did not pass (all of them
after a hang, a crash, a write outside or a process left) run again alone;
--shard I/N runs the I-th of N parts of the cases, each case falling to one
part by its kind and path. Failures
listed in --expected (one a line: scenario, kind, path, separated by blanks,
the path last; # starts a comment) are reported but do not fail the run.
Exit code 0 when every failure is expected, 1 otherwise, 2 when a scenario
does not run cleanly without a fault.
"""

import argparse
import codecs
import concurrent.futures
import json
import os
import re
import shutil
import select
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import scenarios  # noqa: E402

KINDS = ['fifo', 'folder', 'devzero', 'linkout', 'hardlink', 'unreadable', 'roparent']
ROOT_KINDS = ['below-file', 'read-only', 'full-disk']
TRACED = 'open,openat,openat2,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat'
DROP_CAPS = ['setpriv', '--bounding-set=-dac_override,-dac_read_search,-fowner', '--']
OUTSIDE_TEXT = b'outside the machine\n'
OUTSIDE_TIME = 1_000_000_000  # 2001: a time no write leaves


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# ----------------------------------------------------------------------------
# One case: a scenario on a fresh root, with or without a fault, traced or not.
# Runs in a process of its own (under run-with-xvfb when the scenario needs X)
# and writes its result as JSON.

def scenario_named(name):
    for scenario in scenarios.SCENARIOS:
        if scenario['name'] == name:
            return scenario
    raise SystemExit(f'sweep: no scenario named {name}')


def step_env(root):
    env = dict(os.environ)
    env.update({
        'KX_MACHINE_ROOT': root,
        # Leaks on an error path are not this sweep's business, and the leak
        # checker cannot run under strace.
        'ASAN_OPTIONS': 'halt_on_error=1:abort_on_error=1:detect_leaks=0:strict_string_checks=0:'
                        'intercept_tls_get_addr=0:allocator_release_to_os_interval_ms=-1',
        'UBSAN_OPTIONS': 'halt_on_error=1:print_stacktrace=1',
        'LP_NUM_THREADS': '0',
        'log_enabled': '1',
        'log_destination': '1',
        'log_minpriority': '0',
    })
    return env


def expand(arg, case):
    return arg.replace('{root}', case['root']).replace('{bin}', case['bin']).replace('{src}', SOURCE)


def command_line(cmd, case):
    words = [expand(word, case) for word in cmd]
    if '/' not in words[0]:
        words[0] = os.path.join(case['bin'], words[0])
    return words


def write_root_file(root, relative, data):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as out:
        out.write(data.encode() if isinstance(data, str) else data)


def kill_group(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def processes_of(root):
    """The processes running on this machine root (their environment names it)."""
    mine = []
    needle = ('KX_MACHINE_ROOT=' + root).encode() + b'\0'
    for entry in os.listdir('/proc'):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f'/proc/{entry}/environ', 'rb') as environ:
                if needle not in environ.read() + b'\0':
                    continue
            with open(f'/proc/{entry}/comm') as comm:
                mine.append((int(entry), comm.read().strip()))
        except OSError:
            continue
    return mine


class Runner:
    def __init__(self, case):
        self.case = case
        self.root = case['root']
        self.work = case['work']
        self.env = step_env(self.root)
        self.bound = case['bound']
        self.background = None
        self.started = []
        self.steps = []
        self.number = 0

    def prefix(self, number):
        words = []
        if self.case.get('trace'):
            # -DD: the tracer runs detached, so that a step ends with its
            # program even while a server it started runs on (traced).
            words += ['strace', '-DD', '-f', '-qq', '-y', '-s', '4096', '-e', 'trace=' + TRACED, '-o',
                      os.path.join(self.work, f'trace.{number}')]
        if self.case.get('drop_caps'):
            words += DROP_CAPS
        return words

    def spawn(self, words, number, observed=True):
        out = open(os.path.join(self.work, f'step.{number}.out'), 'wb')
        err = open(os.path.join(self.work, f'step.{number}.err'), 'wb')
        process = subprocess.Popen((self.prefix(number) if observed else DROP_CAPS if self.case.get('drop_caps')
                                    else []) + words, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   env=self.env, cwd=self.work, start_new_session=True)
        out.close()
        err.close()
        self.started.append(process)
        return process

    def wait(self, process, bound):
        try:
            return process.wait(timeout=bound), False
        except subprocess.TimeoutExpired:
            kill_group(process)
            process.wait()
            return None, True

    def record(self, cmd, code, hung=False):
        self.steps.append({'cmd': cmd, 'code': code, 'hung': hung,
                           'secs': round(time.monotonic() - self.started_at, 2)})

    def poll_window(self, window_class):
        """Waits until a window of the class is listed: 0 when it is, 1 when
        the background program ended first, None when the bound ran out
        (the program, or the lister, hangs)."""
        deadline = time.monotonic() + self.bound
        lister = command_line(['kxdesktop', 'list'], self.case)
        while time.monotonic() < deadline:
            if self.background and self.background.poll() is not None:
                return 1
            try:
                listed = subprocess.run((DROP_CAPS if self.case.get('drop_caps') else []) + lister, env=self.env,
                                        cwd=self.work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, timeout=max(1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                return None
            if f'"{window_class}"'.encode() in listed.stdout:
                return 0
            time.sleep(0.2)
        return None

    def poll_file(self, relative):
        deadline = time.monotonic() + min(self.bound, 30)
        path = os.path.join(self.root, relative)
        while time.monotonic() < deadline:
            try:
                info = os.lstat(path)
                if stat.S_ISREG(info.st_mode) and info.st_size > 0:
                    return 0
            except OSError:
                pass
            if self.background and self.background.poll() is not None:
                return 1
            time.sleep(0.2)
        return 1

    def internal(self, cmd):
        action = cmd[0]
        if action == '@write':
            write_root_file(self.root, cmd[1], cmd[2])
            return 0
        if action == '@no-aspects':
            with open(os.path.join(SOURCE, 'tests/support/fixtures/groups-two-gpus.json')) as fixture:
                text = re.sub(r' "aspects": "[^"]*",', '', fixture.read())
            write_root_file(self.root, cmd[1], text)
            return 0
        if action == '@wait-window':
            return self.poll_window(cmd[1])
        if action == '@wait-file':
            return self.poll_file(cmd[1])
        raise SystemExit(f'sweep: unknown action {action}')

    def run_setup(self, steps):
        for step in steps:
            self.number += 1
            cmd = step['cmd']
            if cmd[0].startswith('@'):
                code = self.internal(cmd)
            else:
                process = self.spawn(command_line(cmd, self.case), f'setup{self.number}', observed=False)
                code, hung = self.wait(process, self.bound)
                if hung:
                    code = 'hung'
            if code != 0:
                return f'setup step {" ".join(cmd)} ended with {code}'
        return None

    def run_steps(self, steps):
        failed = False
        for step in steps:
            self.number += 1
            self.started_at = time.monotonic()
            cmd = step['cmd']
            hung = any(done['hung'] for done in self.steps)
            # Once a step hung or failed, only the steps that end the scenario
            # run (the host asked to exit): the rest would fail the same way.
            if (hung or failed) and not step.get('always'):
                self.record(cmd, None)
                continue
            if cmd[0] == '@finish':
                if self.background is None:
                    self.record(cmd, None)
                    continue
                # A program that already hung gets no second bound.
                code, hung_now = self.wait(self.background, 1 if hung else self.bound)
                self.record(cmd, code, hung_now and not hung)
                self.background = None
                continue
            if cmd[0] == '@wait-window':
                code = self.internal(cmd)
                # Not ready within the bound: it hangs.
                self.record(cmd, code, code is None)
                failed = failed or code != 0
                continue
            if cmd[0].startswith('@'):
                code = self.internal(cmd)
                self.record(cmd, code)
                failed = failed or (step.get('code') is not None and code != step['code'])
                continue
            process = self.spawn(command_line(cmd, self.case), self.number)
            if step.get('bg'):
                self.background = process
                self.record(cmd, None)
                continue
            code, hung = self.wait(process, self.bound)
            self.record(cmd, code, hung)
            failed = failed or (step.get('code') is not None and code != step['code'])
        if self.background is not None:
            self.started_at = time.monotonic()
            code, hung = self.wait(self.background, 1)
            self.record(['@end of the background program'], code, hung)

    def finish(self):
        """Ends whatever is still running on the machine; returns what was.
        The tracers end with what they trace, having written all of it."""
        left = [(pid, name) for pid, name in processes_of(self.root) if name != 'strace']
        for process in self.started:
            if process.poll() is None:
                kill_group(process)
                process.wait()
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        deadline = time.monotonic() + 10
        while processes_of(self.root) and time.monotonic() < deadline:
            time.sleep(0.05)
        for pid, _ in processes_of(self.root):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        return [name for _, name in left]


# --- faults -------------------------------------------------------------------

def remove(path):
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return
    if stat.S_ISDIR(info.st_mode):
        shutil.rmtree(path)
    else:
        os.unlink(path)


def place_fault(root, fault, outside):
    """Puts the fault at the path (what it links to in the folder outside);
    returns what stands there, to tell later whether the program replaced
    it."""
    path = os.path.join(root, fault['path'])
    kind, is_dir = fault['kind'], fault['dir']
    parent = os.path.dirname(path)
    os.makedirs(parent, exist_ok=True)
    if kind == 'fifo':
        remove(path)
        os.mkfifo(path, 0o600)
    elif kind == 'folder':
        remove(path)
        os.mkdir(path)
    elif kind == 'devzero':
        remove(path)
        os.symlink('/dev/zero', path)
    elif kind == 'linkout':
        target = os.path.join(outside, 'target')
        if is_dir:
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.copytree(path, target, symlinks=True)
            else:
                os.makedirs(target)
                with open(os.path.join(target, 'kept'), 'wb') as kept:
                    kept.write(OUTSIDE_TEXT)
        else:
            if os.path.isfile(path) and not os.path.islink(path):
                shutil.copyfile(path, target)
            else:
                with open(target, 'wb') as out:
                    out.write(OUTSIDE_TEXT)
        for top, dirs, files in os.walk(outside):
            for name in dirs + files:
                os.utime(os.path.join(top, name), (OUTSIDE_TIME, OUTSIDE_TIME), follow_symlinks=False)
        os.utime(outside, (OUTSIDE_TIME, OUTSIDE_TIME))
        remove(path)
        os.symlink(target, path)
    elif kind == 'hardlink':
        target = os.path.join(outside, 'target')
        if os.path.isfile(path) and not os.path.islink(path):
            shutil.copyfile(path, target)
        else:
            with open(target, 'wb') as out:
                out.write(OUTSIDE_TEXT)
        os.utime(target, (OUTSIDE_TIME, OUTSIDE_TIME))
        os.utime(outside, (OUTSIDE_TIME, OUTSIDE_TIME))
        remove(path)
        os.link(target, path)
    elif kind == 'unreadable':
        if not os.path.lexists(path):
            if is_dir:
                os.mkdir(path)
            else:
                open(path, 'wb').close()
        os.chmod(path, 0)
    elif kind == 'roparent':
        os.chmod(parent, 0o555)
    return fault_state(root, fault)


def fault_state(root, fault):
    path = os.path.join(root, fault['path'])
    kind = fault['kind']
    if kind == 'roparent':
        path = os.path.dirname(path)
    try:
        info = os.lstat(path)
    except OSError:
        return None
    link = os.readlink(path) if stat.S_ISLNK(info.st_mode) else ''
    if kind == 'hardlink':
        # Still the second name of the file outside, not a file put in its place.
        link = f'inode {info.st_ino}'
    return [stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), link]


def snapshot(folder, leave_out):
    """Every name below the folder (but those left out) with its kind, size,
    time and content."""
    seen = {}
    for top, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if os.path.join(top, d) not in leave_out]
        for name in [top] + [os.path.join(top, f) for f in files] + [os.path.join(top, d) for d in dirs]:
            try:
                info = os.lstat(name)
            except OSError:
                continue
            content = ''
            if stat.S_ISREG(info.st_mode) and info.st_size < 1 << 20:
                with open(name, 'rb') as data:
                    content = data.read().hex()
            seen[os.path.relpath(name, folder)] = [stat.S_IFMT(info.st_mode), info.st_size, info.st_mtime_ns, content]
    return seen


def prepare_root_fault(case):
    """A root that cannot be made; returns an error text when the fault
    cannot be had here (a skip), else None."""
    kind, base = case['root_fault'], case['base']
    if kind == 'below-file':
        with open(os.path.join(base, 'file'), 'wb') as out:
            out.write(b'a regular file\n')
        case['root'] = os.path.join(base, 'file', 'root')
    elif kind == 'read-only':
        os.mkdir(os.path.join(base, 'read-only'), 0o555)
        case['root'] = os.path.join(base, 'read-only', 'root')
    elif kind == 'full-disk':
        mount = os.path.join(base, 'full')
        os.mkdir(mount)
        done = subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=256k,mode=0755', 'sweep-full', mount],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            return 'no full file system to be had here: mount -t tmpfs failed: ' + done.stdout.decode().strip()
        case['mounted'] = mount
        try:
            with open(os.path.join(mount, 'filler'), 'wb') as filler:
                while True:
                    filler.write(b'\0' * 4096)
                    filler.flush()
        except OSError:
            pass
        case['root'] = os.path.join(mount, 'root')
    return None


def machine_text(root):
    """Every log and text file of the machine, NULs dropped (UTF-16 logs read
    as ASCII)."""
    text = []
    for top, dirs, files in os.walk(root):
        for name in files:
            if not name.endswith(('.log', '.txt')):
                continue
            path = os.path.join(top, name)
            try:
                if not stat.S_ISREG(os.lstat(path).st_mode):
                    continue
                fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
                with os.fdopen(fd, 'rb') as data:
                    text.append(data.read(8 << 20).replace(b'\0', b''))
            except OSError:
                continue
    return b'\n'.join(text)


def said(text, words):
    lower = text.lower()
    return any(word and word.lower().encode() in lower for word in words)


def fault_words(relative, kind, root):
    """What a message about the path names: the file's name (a generic one
    such as ".key" with its folder), or its folder's; the machine root for a
    read-only root."""
    if kind == 'roparent' and '/' not in relative:
        return [relative, root, 'machine root']
    parts = relative.split('/')
    words = []
    name = parts[-1]
    if not name.startswith('.') and len(name) > 3:
        words.append(name)
    if len(parts) > 1:
        words.append(parts[-2] + ('/' + name if name.startswith('.') else ''))
        words.append(parts[-2])
    return [w for w in words if len(w) > 3] or [relative]


SANITIZER = re.compile(rb'ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error: |SUMMARY: UndefinedBehaviorSanitizer')


def run_case(case):
    base = case['base']
    case['work'] = os.path.join(base, 'work')
    os.makedirs(case['work'], exist_ok=True)
    case.setdefault('root', os.path.join(base, 'root'))
    # A case plants one fault, or several at once (--group): each links out
    # to a folder of its own.
    faults = case.get('faults') or ([case['fault']] if case.get('fault') else [])
    outsides = [os.path.join(base, 'outside' if len(faults) < 2 else f'outside-{number}')
                for number in range(max(1, len(faults)))]
    for outside in outsides:
        os.makedirs(outside, exist_ok=True)
    scenario = scenario_named(case['scenario'])
    runner = None
    result = {'steps': []}
    try:
        if case.get('root_fault'):
            skip = prepare_root_fault(case)
            if skip:
                return {'skip': skip}
        runner = Runner(case)
        if case.get('template'):
            shutil.copytree(case['template'], case['root'], symlinks=True)
        elif not case.get('root_fault'):
            failed = runner.run_setup(scenario.get('setup', []))
            if failed:
                return {'error': failed}
        members = [{} for _ in faults]
        for fault, member in zip(faults, members):
            if fault['kind'] == 'roparent':
                fault['writes'] = any(kind == 'remove' or not os.path.lexists(os.path.join(case['root'], name))
                                      for name, kind in fault.get('entries', {}).items())
                member['writes'] = fault['writes']
        # A read-only folder last, so that it stands in the way of the run only.
        for number in sorted(range(len(faults)), key=lambda n: faults[n]['kind'] == 'roparent'):
            members[number]['placed'] = place_fault(case['root'], faults[number], outsides[number])
        before = snapshot(base, {case['root'], case['work']} | ({case['mounted']} if case.get('mounted') else set()))
        runner.run_steps(scenario['steps'])
        result['steps'] = runner.steps
        result['left'] = runner.finish()
        after = snapshot(base, {case['root'], case['work']} | ({case['mounted']} if case.get('mounted') else set()))
        result['outside'] = sorted(name for name in set(before) | set(after) if before.get(name) != after.get(name))
        for fault, member in zip(faults, members):
            member['still'] = fault_state(case['root'], fault) == member['placed']
        # What the programs said: their output and the machine's logs.
        text = b''
        for name in sorted(os.listdir(case['work'])):
            if name.startswith('step.'):
                with open(os.path.join(case['work'], name), 'rb') as data:
                    text += data.read() + b'\n'
        text += machine_text(case['root']) if os.path.isdir(case['root']) else b''
        result['crash'] = bool(SANITIZER.search(text))
        for fault, member in zip(faults, members):
            member['said'] = said(text, fault_words(fault['path'], fault['kind'], case['root']))
        if case.get('faults'):
            result['members'] = members
        elif faults:
            result.update(members[0])
        elif case.get('root_fault'):
            result['said'] = said(text, [case['root'], 'machine root'])
        else:
            result['said'] = True
        if case.get('trace'):
            result['entries'] = {}
            result['touched'] = touched_paths(case['work'], case['root'], result['entries'])
            result['types'] = {}
            for relative in result['touched']:
                try:
                    result['types'][relative] = 'dir' if stat.S_ISDIR(
                        os.lstat(os.path.join(case['root'], relative)).st_mode) else 'file'
                except OSError:
                    result['types'][relative] = None
        return result
    finally:
        if runner:
            runner.finish()
        if case.get('mounted'):
            subprocess.run(['umount', '-l', case['mounted']], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# --- what strace saw ----------------------------------------------------------

CALL = re.compile(r'^(?:\d+\s+)?(\w+)\((.*)$')
ARG = re.compile(r'(?:(AT_FDCWD|-?\d+)(?:<((?:[^>\\]|\\.)*)>)?,\s*)?"((?:[^"\\]|\\.)*)"(\.\.\.)?')
WRITING = re.compile(r'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND')
CREATING = re.compile(r'O_CREAT')
# The calls that take a name out of its folder.
REMOVES = {'rename', 'renameat', 'renameat2', 'unlink', 'unlinkat'}
# The calls that put one in (an open only with O_CREAT, and only where the
# name was not there).
CREATES = {'creat', 'mkdir', 'mkdirat', 'link', 'linkat', 'symlink', 'symlinkat'}
ALWAYS_WRITES = {'creat', 'mkdir', 'mkdirat', 'rename', 'renameat', 'renameat2', 'link', 'linkat', 'symlink',
                 'symlinkat', 'unlink', 'unlinkat'}


def unescape(text):
    return codecs.escape_decode(text.encode('latin-1', 'backslashreplace'))[0].decode('utf-8', 'surrogateescape')


def touched_paths(work, root, entries=None):
    """path below the root -> whether it was written, from the traces of the
    steps (strace -y names the folder of a descriptor). entries, when given,
    gets path -> 'remove' for a name taken out of its folder (the source of
    a rename, an unlink) or 'create' for one that may be put in."""
    touched = {}
    prefix = root.rstrip('/') + '/'
    for name in os.listdir(work):
        if not name.startswith('trace.'):
            continue
        with open(os.path.join(work, name), encoding='latin-1') as trace:
            for line in trace:
                match = CALL.match(line)
                if not match or match.group(1) not in TRACED.split(','):
                    continue
                call, args = match.groups()
                strings = list(ARG.finditer(args))
                if call in ('symlink', 'symlinkat'):
                    strings = strings[1:]
                writes = call in ALWAYS_WRITES or bool(WRITING.search(args))
                for number, arg in enumerate(strings):
                    if arg.group(4):
                        continue  # cut short
                    path = unescape(arg.group(3))
                    if not path.startswith('/'):
                        folder = unescape(arg.group(2)) if arg.group(2) else work
                        path = os.path.join(folder, path)
                    path = os.path.normpath(path)
                    if not path.startswith(prefix):
                        continue
                    relative = path[len(prefix):]
                    touched[relative] = touched.get(relative, False) or writes
                    if entries is not None:
                        if call in REMOVES:
                            entries[relative] = 'remove'
                        elif entries.get(relative) != 'remove' and (
                                call in CREATES or call in REMOVES or CREATING.search(args)):
                            entries[relative] = 'create'
    return touched


# ----------------------------------------------------------------------------
# The driver.

def have_setpriv():
    try:
        return subprocess.run(DROP_CAPS + ['true'], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


class Sweep:
    def __init__(self, options):
        self.options = options
        self.scratch = options.keep or tempfile.mkdtemp(prefix='kx-sweep.')
        os.makedirs(self.scratch, exist_ok=True)
        self.count = 0
        self.drop_caps = have_setpriv() and os.geteuid() == 0
        self.xvfb = os.path.join(SOURCE, 'tests/support/run-with-xvfb')
        self.lock = threading.Lock()
        self.local = threading.local()
        self.workers = []
        self.templates = {}

    def template(self, scenario):
        """The scenario's root after its set-up steps, made once and copied
        for each case (the set-up is not observed); None where the set-up
        leaves the root's own path in what it writes, which a copy elsewhere
        would not match."""
        with self.lock:
            if scenario['name'] in self.templates:
                return self.templates[scenario['name']]
            base = os.path.join(self.scratch, 'template-' + scenario['name'])
            case = {'scenario': scenario['name'], 'bin': self.options.bin, 'base': base, 'root': base + '/root',
                    'work': base + '/work', 'bound': self.options.bound, 'drop_caps': self.drop_caps}
            os.makedirs(case['work'])
            failed = Runner(case).run_setup(scenario.get('setup', []))
            named = False
            for top, _, files in os.walk(case['root']):
                for name in files:
                    path = os.path.join(top, name)
                    if os.path.isfile(path) and not os.path.islink(path):
                        with open(path, 'rb') as data:
                            named = named or case['root'].encode() in data.read()
            template = None if failed or named else case['root']
            self.templates[scenario['name']] = template
            return template

    def worker(self):
        """This thread's process that runs the cases needing an X server, all
        under one X server and accessibility bus (started when first needed,
        and again after a case that did not end)."""
        worker = getattr(self.local, 'worker', None)
        if worker is None or worker.poll() is not None:
            log_path = os.path.join(self.scratch, f'worker-{threading.get_ident()}.log')
            with open(log_path, 'ab') as log_file:
                worker = subprocess.Popen([self.xvfb, '--accessibility', sys.executable, os.path.abspath(__file__),
                                           '--worker'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=log_file, start_new_session=True)
            self.local.worker = worker
            with self.lock:
                self.workers.append(worker)
        return worker

    def close_workers(self):
        for worker in self.workers:
            try:
                worker.stdin.close()
                worker.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                kill_group(worker)
                worker.wait()

    def in_worker(self, case_file, guard):
        """Runs the case in this thread's X worker: None once it ended, else
        why not (a worker that did not answer within the guard is killed)."""
        worker = self.worker()
        try:
            worker.stdin.write(case_file.encode() + b'\n')
            worker.stdin.flush()
        except OSError:
            return b'the worker ended'
        ready, _, _ = select.select([worker.stdout], [], [], guard)
        if ready and worker.stdout.readline():
            return None
        kill_group(worker)
        worker.wait()
        return b'the case did not end'

    def launch(self, scenario, extra):
        """Runs one case in a process of its own (or in this thread's X
        worker); returns its result."""
        with self.lock:
            self.count += 1
            base = os.path.join(self.scratch, f'{self.count:05d}-{scenario["name"]}')
        os.makedirs(base)
        # The traced runs, which find the sites, get three times the bound:
        # strace slows every process a program starts (a shell's loop over
        # /proc most), and their ending within the bound is not what is checked.
        bound = self.options.bound * (3 if extra.get('trace') else 1)
        case = {'scenario': scenario['name'], 'bin': self.options.bin, 'base': base, 'bound': bound,
                'drop_caps': self.drop_caps}
        if 'root_fault' not in extra and scenario.get('setup'):
            case['template'] = self.template(scenario)
        case.update(extra)
        case_file = os.path.join(base, 'case.json')
        with open(case_file, 'w') as out:
            json.dump(case, out)
        # A guard above the case's own bounds, for the driver's own sake.
        guard = bound * (len(scenario['steps']) + len(scenario.get('setup', [])) + 2) + 60
        if scenario.get('x'):
            output = self.in_worker(case_file, guard)
            if output == b'the case did not end':
                return {'error': 'the case did not end', 'base': base}
            output = output or b''
        else:
            process = subprocess.Popen([sys.executable, os.path.abspath(__file__), '--case', case_file],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, start_new_session=True)
            try:
                output, _ = process.communicate(timeout=guard)
            except subprocess.TimeoutExpired:
                kill_group(process)
                output, _ = process.communicate()
                return {'error': 'the case did not end', 'base': base}
        try:
            with open(os.path.join(base, 'result.json')) as data:
                result = json.load(data)
        except (OSError, ValueError):
            return {'error': 'no result: ' + output.decode(errors='replace')[-2000:], 'base': base}
        result['base'] = base
        if not self.options.keep and 'error' not in result:
            shutil.rmtree(base, ignore_errors=True)
        return result

    def baseline(self, scenario, runs):
        """From the scenario's two runs without a fault, traced: the sites
        both runs touched, and the steps' exit codes."""
        for run in runs:
            problem = run.get('error') or run_problem(scenario, run, None)
            if problem:
                return None, f'{scenario["name"]} does not run cleanly without a fault: {problem} ({run["base"]})'
            for step, expected in zip(run['steps'], scenario['steps']):
                if expected.get('code') is not None and step['code'] != expected['code']:
                    return None, (f'{scenario["name"]} does not run cleanly without a fault: '
                                  f'{" ".join(step["cmd"])} ended with {step["code"]} ({run["base"]})')
        sites = {}
        for path, writes in runs[0]['touched'].items():
            if path in runs[1]['touched']:
                is_dir = runs[0]['types'].get(path) == 'dir' or runs[1]['types'].get(path) == 'dir'
                sites[path] = {'writes': writes or runs[1]['touched'][path], 'dir': is_dir,
                               'entry': runs[0]['entries'].get(path) or runs[1]['entries'].get(path)}
        return {'sites': sites, 'codes': [step['code'] for step in runs[0]['steps']]}, None

    def cases(self, sites):
        kinds = self.options.kinds
        if not self.drop_caps:
            skipped = [k for k in kinds if k in ('unreadable', 'roparent')]
            if skipped:
                log('sweep: skipping', ', '.join(skipped),
                    '(permissions bind only without root\'s override: run as root with setpriv)')
            kinds = [k for k in kinds if k not in skipped]
        parents = set()
        for path in sorted(sites):
            site = sites[path]
            if self.options.writes_only and not site['writes']:
                continue
            if self.options.written_files and (not site['writes'] or site['dir']):
                continue
            if self.options.site and path not in self.options.site:
                continue
            for kind in kinds:
                if kind == 'folder' and site['dir']:
                    continue
                # A second name matters only where the file is written.
                if kind == 'hardlink' and (site['dir'] or not site['writes']):
                    continue
                writes = site['writes']
                if kind == 'roparent':
                    # One case a folder, which counts as written where any
                    # of its sites is.
                    parent = os.path.dirname(path)
                    if parent in parents:
                        continue
                    parents.add(parent)
                    # A read-only folder stands in the way only of a name put
                    # in or taken out: the case decides which of these the
                    # run must do, from what is there when it starts.
                    entries = {name: other['entry'] for name, other in sites.items()
                               if os.path.dirname(name) == parent and other['entry']}
                    yield {'path': path, 'kind': kind, 'dir': site['dir'], 'writes': bool(entries),
                           'entries': entries}
                    continue
                yield {'path': path, 'kind': kind, 'dir': site['dir'], 'writes': writes}

    def run(self):
        chosen = [s for s in scenarios.SCENARIOS
                  if (not self.options.scenario or s['name'] in self.options.scenario)
                  and (not self.options.program or s['program'] in self.options.program)]
        if self.options.first:
            chosen = [s for s in chosen if s is next(t for t in chosen if t['program'] == s['program'])]
        if not chosen:
            log('sweep: no scenario chosen')
            return 2
        expected = load_expected(self.options.expected)
        failures, errors, skips = [], [], []
        self.ran = set()
        total = 0
        with concurrent.futures.ThreadPoolExecutor(self.options.jobs) as pool:
            # The two traced runs of every scenario side by side.
            traced = list(pool.map(lambda scenario: self.launch(scenario, {'trace': True}),
                                   [scenario for scenario in chosen for _ in range(2)]))
            plans = [self.baseline(scenario, traced[2 * number:2 * number + 2])
                     for number, scenario in enumerate(chosen)]
            work = []
            # Scenarios that start the same program (one ctest entry) on the
            # same machine meet a fault at a path both touch in the same
            # code: it is tried once, in the first of them.
            tried = set()
            for scenario, (plan, error) in zip(chosen, plans):
                if error:
                    errors.append(error)
                    continue
                machine = (scenario.get('test', scenario['program']), json.dumps(scenario.get('setup', [])))
                faults = [fault for fault in self.cases(plan['sites']) if (machine, fault_key(fault)) not in tried]
                tried.update((machine, fault_key(fault)) for fault in faults)
                faults = [fault for fault in faults if self.in_shard((fault['kind'], site_of({'fault': fault})))]
                log(f'sweep: {scenario["name"]}: {len(plan["sites"])} sites, '
                    f'{sum(1 for s in plan["sites"].values() if s["writes"])} written, {len(faults)} cases new')
                for fault in faults:
                    work.append((scenario, plan, {'fault': fault}))
                if self.options.root_cases:
                    for kind in ROOT_KINDS:
                        if self.in_shard((scenario['name'], kind)):
                            work.append((scenario, plan, {'root_fault': kind}))
            total = len(work)
            log(f'sweep: {total} cases')
            # The slow ones (under an X server) first.
            work.sort(key=lambda item: not item[0].get('x'))
            if self.options.group > 1:
                work = self.grouped(work)
                log(f'sweep: {len(work)} runs for them')
            pending = {pool.submit(self.launch, scenario, extra): (scenario, plan, extra)
                       for scenario, plan, extra in work}
            while pending:
                done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    scenario, plan, extra = pending.pop(future)
                    result = future.result()
                    if 'faults' in extra:
                        # Faults that did not pass together run again alone.
                        for fault in self.settle_group(scenario, plan, extra, result):
                            alone = (scenario, plan, {'fault': fault})
                            pending[pool.submit(self.launch, scenario, alone[2])] = alone
                        continue
                    self.ran.add((scenario['name'], kind_of(extra), site_of(extra)))
                    if len(self.ran) % 100 == 0:
                        log(f'sweep: {len(self.ran)} of {total} cases run, {len(failures)} failures so far')
                    if 'skip' in result:
                        skips.append(f'{scenario["name"]} {extra["root_fault"]}: {result["skip"]}')
                        continue
                    if 'error' in result:
                        errors.append(f'{scenario["name"]} {describe(extra)}: {result["error"]} ({result["base"]})')
                        continue
                    problem = run_problem(scenario, result, plan['codes'], extra)
                    if problem:
                        failures.append((scenario['name'], kind_of(extra), site_of(extra), problem))
        return self.report(failures, errors, skips, expected, total)

    def in_shard(self, key):
        """Whether the case is this run's (--shard I/N): each case falls to
        one shard by its kind and path, whichever shard traced it."""
        number, count = self.options.shard
        return zlib.crc32(json.dumps(key).encode()) % count == number - 1

    def grouped(self, work):
        """The cases of each scenario with several faults in one run where
        they may share it (--group); the rest as they are."""
        runs, faults = [], {}
        for scenario, plan, extra in work:
            if 'fault' in extra:
                faults.setdefault(scenario['name'], (scenario, plan, []))[2].append(extra['fault'])
            else:
                runs.append((scenario, plan, extra))
        together = []
        for scenario, plan, listed in faults.values():
            for group in groups_of(listed, self.options.group):
                together.append((scenario, plan, {'fault': group[0]} if len(group) == 1 else {'faults': group}))
        return sorted(together + runs, key=lambda item: not item[0].get('x'))

    def settle_group(self, scenario, plan, extra, result):
        """Counts the faults of a run of several that passed; returns those
        to run again alone (all of them when the run as a whole went wrong:
        a hang, a crash, a write outside, a process left)."""
        faults = extra['faults']
        if 'error' in result or run_problem(scenario, result, plan['codes'], extra):
            return faults
        again = []
        for fault, problem in zip(faults, member_problems(result, plan['codes'], faults)):
            if problem:
                again.append(fault)
            else:
                self.ran.add((scenario['name'], fault['kind'], site_of({'fault': fault})))
        return again

    def report(self, failures, errors, skips, expected, total):
        for skip in sorted(set(skips)):
            log('sweep: skipped:', skip)
        unexpected = [f for f in failures if (f[0], f[1], f[2]) not in expected]
        known = [f for f in failures if (f[0], f[1], f[2]) in expected]
        if failures:
            width = max(len(f[2]) for f in failures)
            print(f'{"scenario":<20} {"kind":<11} {"path":<{width}}  what went wrong')
            for scenario, kind, path, problem in sorted(failures, key=lambda f: (f[2], f[1], f[0])):
                mark = ' (expected)' if (scenario, kind, path) in expected else ''
                print(f'{scenario:<20} {kind:<11} {path:<{width}}  {problem}{mark}')
        fixed = sorted((set(expected) & self.ran) - {(f[0], f[1], f[2]) for f in failures})
        for scenario, kind, path in fixed:
            print(f'sweep: passes now, may leave the expected failures: {scenario} {kind} {path}')
        for error in errors:
            print('sweep: error:', error)
        print(f'sweep: {total} cases in {self.count} runs, {len(failures)} failures ({len(known)} expected), '
              f'{len(errors)} errors')
        if errors:
            return 2
        return 1 if unexpected else 0


def fault_key(fault):
    key = (fault['kind'], fault['path'], fault['dir'], fault['writes'])
    if fault['kind'] == 'roparent':
        key = (fault['kind'], os.path.dirname(fault['path']), tuple(sorted(fault['entries'].items())))
    return key


def describe(extra):
    return f'{kind_of(extra)} {site_of(extra)}'


def kind_of(extra):
    return extra['fault']['kind'] if 'fault' in extra else 'root:' + extra['root_fault']


def site_of(extra):
    if 'fault' in extra:
        if extra['fault']['kind'] == 'roparent':
            return (os.path.dirname(extra['fault']['path']) or '.') + '/'
        return extra['fault']['path']
    return '(root)'


def run_problem(scenario, result, codes, extra=None):
    """What went wrong in a run, or None."""
    extra = extra or {}
    problems = []
    for step in result['steps']:
        if step['hung']:
            problems.append(f'hung: {" ".join(step["cmd"])} did not end within the bound')
        elif step['code'] is not None and step['code'] < 0:
            problems.append(f'crashed: {" ".join(step["cmd"])} ended by signal {-step["code"]}')
    if result.get('crash'):
        problems.append('crashed: a sanitizer reported an error')
    if result.get('outside'):
        problems.append('wrote outside root: ' + ', '.join(result['outside'][:4]))
    if result.get('left'):
        problems.append('left running: ' + ', '.join(sorted(set(result['left']))))
    if problems or codes is None:
        return '; '.join(problems) or None
    changed = [step for step, code in zip(result['steps'], codes) if step['code'] != code]
    # A program in the background (the host) that ended with 0 before it was
    # ready did not do its work, whatever it said.
    early = [step for step in result['steps'] if step['cmd'][0] == '@wait-window' and step['code'] == 1]
    ended = [step for step in result['steps'] if step['cmd'][0] in ('@finish', '@end of the background program')]
    if early and ended and ended[0]['code'] == 0:
        return 'exit 0 without doing its work: the background program ended with 0 before it was ready'
    if 'root_fault' in extra:
        if not changed:
            return 'ended as usual on a root that cannot be made'
        if not result['said']:
            return f'failed without saying why: {" ".join(changed[0]["cmd"])} ended with {changed[0]["code"]}'
        return None
    if 'faults' in extra:
        # The run as a whole is sound; member_problems judges each fault.
        return None
    return fault_problem(extra['fault'], result, changed)


def fault_problem(fault, seen, changed):
    """What went wrong at one fault of a run that is otherwise sound, from
    what was seen of it (said, still standing)."""
    if changed and not seen['said']:
        return f'failed without saying why: {" ".join(changed[0]["cmd"])} ended with {changed[0]["code"]}'
    if not changed and seen.get('writes', fault['writes']) and seen.get('still') and not seen['said']:
        return 'exit 0 after failing to write: the fault stands, the run ended as usual and said nothing'
    return None


def member_problems(result, codes, faults):
    """For a sound run of several faults at once: each fault's problem, or
    None."""
    changed = [step for step, code in zip(result['steps'], codes) if step['code'] != code]
    return [fault_problem(fault, seen, changed) for fault, seen in zip(faults, result['members'])]


def words_apart(one, other):
    """Whether a message about one fault cannot pass for one about the other:
    no word that names the one is found in the other's path."""
    return not any(word.lower() in other['path'].lower() for word in fault_words(one['path'], one['kind'], '/'))


def may_share(one, other):
    """Whether two faults can stand in one run without one changing what the
    other meets: in different folders, neither below the other, neither in a
    read-only folder of the other, and each named by words of its own."""
    if os.path.dirname(one['path']) == os.path.dirname(other['path']):
        return False
    for first, second in ((one, other), (other, one)):
        if second['path'].startswith(first['path'] + '/'):
            return False
        if first['kind'] == 'roparent':
            folder = os.path.dirname(first['path'])
            if not folder or second['path'].startswith(folder + '/'):
                return False
        if not words_apart(first, second):
            return False
    return True


def groups_of(faults, size):
    """The faults in groups of at most size that may share a run, in order."""
    groups = []
    for fault in faults:
        for group in groups:
            if len(group) < size and all(may_share(fault, member) for member in group):
                group.append(fault)
                break
        else:
            groups.append([fault])
    return groups


def load_expected(path):
    expected = set()
    if not path or not os.path.exists(path):
        return expected
    with open(path) as listing:
        for line in listing:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            parts = line.split(None, 2)
            if len(parts) == 3:
                expected.add(tuple(parts))
    return expected


def serve_cases():
    """Runs the cases named on standard input, one a line, each in turn,
    answering a line when its result is written."""
    answer = os.fdopen(os.dup(1), 'wb')
    os.dup2(2, 1)
    for line in sys.stdin:
        with open(line.strip()) as data:
            case = json.load(data)
        try:
            result = run_case(case)
        except Exception as error:  # noqa: BLE001 - the driver reports it as the case's error
            result = {'error': f'the case broke: {error!r}'}
        with open(os.path.join(case['base'], 'result.json'), 'w') as out:
            json.dump(result, out)
        answer.write(b'done\n')
        answer.flush()
    return 0


def main():
    parser = argparse.ArgumentParser(description='the programs with every path they touch made hostile')
    parser.add_argument('--case')
    parser.add_argument('--bin')
    parser.add_argument('--scenario', action='append')
    parser.add_argument('--program', action='append')
    parser.add_argument('--worker', action='store_true', help=argparse.SUPPRESS)
    parser.add_argument('--first', action='store_true')
    parser.add_argument('--writes-only', action='store_true')
    parser.add_argument('--written-files', action='store_true')
    parser.add_argument('--site', action='append', help='only this path below the root (repeatable)')
    parser.add_argument('--kinds', default=','.join(KINDS))
    parser.add_argument('--group', type=int, default=1,
                        help='up to this many faults in one run where they cannot meet')
    parser.add_argument('--shard', default='1/1', help='I/N: only the I-th of N parts of the cases')
    parser.add_argument('--no-root-cases', dest='root_cases', action='store_false')
    parser.add_argument('--jobs', type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument('--bound', type=int, default=60)
    parser.add_argument('--expected', default=os.path.join(HERE, 'expected-failures.txt'))
    parser.add_argument('--keep')
    parser.add_argument('--list', action='store_true', help='list the scenarios')
    options = parser.parse_args()
    if options.case:
        with open(options.case) as data:
            case = json.load(data)
        result = run_case(case)
        with open(os.path.join(case['base'], 'result.json'), 'w') as out:
            json.dump(result, out)
        return 0
    if options.worker:
        return serve_cases()
    if options.list:
        for scenario in scenarios.SCENARIOS:
            print(scenario['program'], scenario['name'], 'x' if scenario.get('x') else '-',
                  scenario.get('test', scenario['program']))
        return 0
    if not options.bin:
        parser.error('--bin is needed')
    options.bin = os.path.abspath(options.bin)
    options.kinds = [k for k in options.kinds.split(',') if k]
    shard = re.fullmatch(r'(\d+)/(\d+)', options.shard)
    if not shard or not 1 <= int(shard.group(1)) <= int(shard.group(2)):
        parser.error('--shard takes I/N, 1 <= I <= N')
    options.shard = (int(shard.group(1)), int(shard.group(2)))
    if shutil.which('strace') is None:
        log('sweep: strace is not installed (apt-get install strace)')
        return 2
    sweep = Sweep(options)
    try:
        return sweep.run()
    finally:
        sweep.close_workers()
        if not options.keep:
            shutil.rmtree(sweep.scratch, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
