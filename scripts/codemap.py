#!/usr/bin/env python3
"""Checks the README's code map against the code's #include lines.

For every folder with a row of its own, the top folders its files include (`#include "x/..."`)
must be exactly the folders its "may use" column names: an arrow the code has and the map
does not is a use the map forbids, and one the map has and the code does not misleads the
reader. Every folder named must have a row above the one naming it (no arrow points upward),
and every folder holding program code must have a row. tests/, bench/ and fuzz/ may use
everything. Exits 1 and prints what differs.
    scripts/codemap.py [SOURCE_DIR]
"""
import glob
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
os.chdir(root)
FREE = ('tests', 'bench', 'fuzz')
# Folders whose subfolders have rows of their own.
NESTED = {'editor': ('window',), 'programs': ('cli', 'mpc')}


def owner(path):
    parts = path.split('/')
    if len(parts) > 2 and parts[1] in NESTED.get(parts[0], ()):
        return parts[0] + '/' + parts[1]
    return parts[0]


readme = open('README.md', encoding='utf-8').read()
section = readme[readme.index('## Code map'):]
section = section[:section.find('\n## ', 1)] if '\n## ' in section[1:] else section
rows = []
for line in section.splitlines():
    m = re.match(r'\| `([a-z/]+)/` \| .* \| (.*) \|$', line)
    if m:
        rows.append((m.group(1), set(re.findall(r'`([a-z/]+)/`', m.group(2)))))
order = [folder for folder, _ in rows]

sources = [f for f in glob.glob('**/*.cpp', recursive=True) + glob.glob('**/*.h', recursive=True)
           if not f.startswith(('build', '.'))]
uses = {}
for f in sources:
    o = owner(f)
    if o.split('/')[0] in FREE or '/' not in f:
        continue
    for inc in re.findall(r'^\s*#\s*include "([^"]+)"', open(f, encoding='utf-8').read(), re.M):
        if '/' in inc and owner(inc) != o:
            uses.setdefault(o, {}).setdefault(owner(inc), f)

ok = True
for folder, allowed in rows:
    used = uses.get(folder, {})
    for u in sorted(set(used) - allowed):
        ok = False
        print(f'{folder}/ uses {u}/ ({used[u]}), which its row does not allow')
    for a in sorted(allowed - set(used)):
        ok = False
        print(f'{folder}/ may use {a}/ by its row, but nothing in it does')
    for a in sorted(allowed):
        if a not in order or order.index(a) >= order.index(folder):
            ok = False
            print(f'{folder}/ may use {a}/, whose row is not above its own')
for o in sorted(set(uses) - set(order)):
    ok = False
    print(f'{o}/ holds code but has no row')
sys.exit(0 if ok else 1)
