#!/usr/bin/env python3
"""Writes each fuzz target's seed corpus from the string literals of the tests.

    seeds.py SOURCE_DIR OUT_DIR

OUT_DIR/<target>/ gets one file per literal (adjacent literals joined, as the
compiler joins them) that looks like the target's input; fuzz/corpus/<target>/
in the sources adds hand-written seeds beside them.
"""
import hashlib
import pathlib
import re
import shutil
import sys

SIMPLE = {'n': '\n', 'r': '\r', 't': '\t', '\\': '\\', '"': '"', "'": "'", '?': '?',
          'a': '\a', 'b': '\b', 'f': '\f', 'v': '\v'}


def decode(body):
    """The bytes of an ordinary C++ string literal's body."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != '\\':
            out += c.encode()
            i += 1
            continue
        e = body[i + 1]
        if e in SIMPLE:
            out += SIMPLE[e].encode()
            i += 2
        elif e == 'x':
            m = re.match(r'[0-9a-fA-F]{1,2}', body[i + 2:])
            out.append(int(m.group(0), 16))
            i += 2 + len(m.group(0))
        elif e in 'uU':
            n = 4 if e == 'u' else 8
            out += chr(int(body[i + 2:i + 2 + n], 16)).encode('utf-8', 'surrogatepass')
            i += 2 + n
        else:
            m = re.match(r'[0-7]{1,3}', body[i + 1:])
            out.append(int(m.group(0), 8) & 0xff)
            i += 1 + len(m.group(0))
    return bytes(out)


LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)
BETWEEN = re.compile(r'\s*$')


def literals(text):
    """Each run of adjacent literals, joined."""
    run, end = None, None
    for m in LITERAL.finditer(text):
        try:
            value = m.group(2).encode() if m.group(2) is not None else decode(m.group(3))
        except (ValueError, IndexError, AttributeError):
            # Not a literal after all (a quote inside a character literal); seeds are best effort.
            continue
        if run is not None and BETWEEN.match(text, end, m.start()) and BETWEEN.fullmatch(text[end:m.start()]):
            run += value
        else:
            if run is not None:
                yield run
            run = value
        end = m.end()
    if run is not None:
        yield run


def json_like(b):
    s = b.strip()
    return len(s) > 1 and s[:1] in (b'{', b'[')


TARGETS = {
    'json_records': (['libs/zarn-domain/tests/*.cpp', 'libs/zarn-json/tests/*.cpp'], json_like),
    'json_roads': (['libs/zarn-json/tests/*.cpp', 'libs/zarn-contract/tests/*.cpp', 'libs/zarn-ipc/tests/*.cpp',
                    'apps/desktop/core/tests/commands*_test.cpp'], lambda b: len(b.strip()) > 0 and
                   b.strip()[:1] in (b'{', b'[', b'"', b'-', b't', b'f', b'n') or b.strip()[:1].isdigit()),
    'event_lines': (['libs/zarn-domain/tests/event*_test.cpp', 'libs/zarn-client/tests/stream_test.cpp'],
                    lambda b: json_like(b) and b'kind' in b),
    'http_answer': (['libs/zarn-client/tests/answer_test.cpp'], lambda b: b.startswith(b'HTTP/')),
    'loopback_request': (['libs/zarn-auth/tests/loopback_test.cpp'], lambda b: b.startswith((b'GET ', b'POST '))),
    'loopback_pieces': (['libs/zarn-auth/tests/loopback_test.cpp'], lambda b: b.startswith((b'GET ', b'POST '))),
    'signin_answers': (['libs/zarn-auth/tests/records_test.cpp', 'libs/zarn-auth/tests/discovery_test.cpp',
                        'libs/zarn-auth/tests/flow_test.cpp'], json_like),
    'install_record': (['libs/zarn-setup/tests/install_record_test.cpp', 'libs/zarn-setup/tests/installer_test.cpp'],
                       json_like),
    'unit_file': (['apps/desktop/core/tests/service_test.cpp', 'apps/desktop/core/tests/daemon_autostart_test.cpp'],
                  lambda b: b'ExecStart=' in b or b'Environment=' in b or b.startswith(b'"')),
    'desktop_entry': (['apps/desktop/core/tests/login_item_test.cpp'], lambda b: b.startswith(b'/')),
    'claude_files': (['libs/zarn-setup/tests/claude_test.cpp', 'libs/zarn-setup/tests/plugin_test.cpp'], json_like),
}


def main():
    src, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    for target, (globs, keep) in TARGETS.items():
        folder = out / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        found = []
        for pattern in globs:
            for path in sorted(src.glob(pattern)):
                found += [b for b in literals(path.read_text(errors='replace')) if keep(b)]
        if target == 'event_lines':
            # Lines as the stream sends them, one by one and all together.
            found = [b + b'\n' for b in found] + [b'\n'.join(found) + b'\n']
        for seed in found:
            (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
        hand = src / 'fuzz' / 'corpus' / target
        if hand.is_dir():
            for seed in hand.iterdir():
                shutil.copy(seed, folder / seed.name)
        print(f'{target}: {len(list(folder.iterdir()))} seeds')


if __name__ == '__main__':
    main()
