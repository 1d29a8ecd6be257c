#!/usr/bin/env python3
"""Derives the English word list (us.txt) from Debian's hunspell-en-us list.

Run once by hand; the output is committed. Every stem is expanded through its
prefix and suffix rules (with cross products) into full word forms. Entries
only meant inside compounds, entries holding digits and entries marked as
never to be suggested are left out.

    python3 derive_us.py /usr/share/hunspell/en_US > us.txt
"""
import re
import sys


def read_affixes(path):
    rules = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines):
        parts = lines[i].split()
        if len(parts) == 4 and parts[0] in ("PFX", "SFX"):
            kind, flag, cross, count = parts
            entries = []
            for j in range(int(count)):
                p = lines[i + 1 + j].split()
                strip = "" if p[2] == "0" else p[2]
                add = "" if p[3] == "0" else p[3].split("/")[0]
                cond = p[4] if len(p) > 4 else "."
                if kind == "SFX":
                    rx = re.compile("(" + cond + ")$")
                else:
                    rx = re.compile("^(" + cond + ")")
                entries.append((strip, add, rx))
            rules[flag] = (kind, cross == "Y", entries)
            i += 1 + int(count)
        else:
            i += 1
    return rules


def apply(rule, word):
    kind, _, entries = rule
    out = []
    for strip, add, rx in entries:
        if not rx.search(word):
            continue
        if kind == "SFX":
            if strip and not word.endswith(strip):
                continue
            out.append(word[: len(word) - len(strip)] + add)
        else:
            if strip and not word.startswith(strip):
                continue
            out.append(add + word[len(strip):])
    return out


def main():
    base = sys.argv[1]
    rules = read_affixes(base + ".aff")
    words = set()
    with open(base + ".dic", encoding="utf-8") as f:
        next(f)
        for line in f:
            line = line.strip()
            if not line:
                continue
            stem, _, flags = line.partition("/")
            if "c" in flags or "!" in flags or re.search(r"\d", stem):
                continue
            words.add(stem)
            prefixed = []
            for fl in flags:
                r = rules.get(fl)
                if r and r[0] == "PFX":
                    forms = apply(r, stem)
                    words.update(forms)
                    if r[1]:
                        prefixed.extend(forms)
            for fl in flags:
                r = rules.get(fl)
                if r and r[0] == "SFX":
                    words.update(apply(r, stem))
                    if r[1]:
                        for p in prefixed:
                            words.update(apply(r, p))
    sys.stdout.write("".join(w + "\n" for w in sorted(words)))


if __name__ == "__main__":
    main()
