#!/usr/bin/env python3
"""Draws the include graph of the source folders and checks it.

Prints every folder-to-folder include edge with its count (and, with --dot, the graph in DOT).
Exits 1 when an edge runs up the layer order or the folders include each other in a circle."""
import os
import re
import sys
from collections import defaultdict

ORDER = ['app', 'store', 'content', 'model', 'organise', 'nntp', 'session', 'ui', 'cli']
# The two programs sit side by side at the top: neither includes the other.
RANK = {name: i for i, name in enumerate(ORDER)}
RANK['cli'] = RANK['ui']

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
edges = defaultdict(int)
include = re.compile(r'^\s*#\s*include\s+"([a-z]+)/[^"]+"', re.M)
for folder in ORDER:
    path = os.path.join(root, folder)
    for name in sorted(os.listdir(path)):
        if not name.endswith(('.h', '.cpp')):
            continue
        with open(os.path.join(path, name), encoding='utf-8') as f:
            for target in include.findall(f.read()):
                if target != folder and target in RANK:
                    edges[(folder, target)] += 1

bad = [(a, b) for (a, b) in edges if RANK[b] >= RANK[a]]

# A circle: some folder reaches itself.
graph = defaultdict(set)
for a, b in edges:
    graph[a].add(b)
def reaches(start, goal, seen):
    for n in graph[start]:
        if n == goal:
            return True
        if n not in seen:
            seen.add(n)
            if reaches(n, goal, seen):
                return True
    return False
circles = [f for f in ORDER if reaches(f, f, set())]

if '--dot' in sys.argv:
    print('digraph layers {\n  rankdir=BT;')
    for (a, b), n in sorted(edges.items(), key=lambda e: (RANK[e[0][0]], RANK[e[0][1]])):
        print(f'  "{a}" -> "{b}" [label="{n}"];')
    print('}')
else:
    for (a, b), n in sorted(edges.items(), key=lambda e: (-RANK[e[0][0]], -RANK[e[0][1]])):
        print(f'{a:>9} -> {b:<9} {n:4d} includes')
for a, b in bad:
    print(f'upward include: {a} -> {b}', file=sys.stderr)
for f in circles:
    print(f'circle through {f}', file=sys.stderr)
sys.exit(1 if bad or circles else 0)
