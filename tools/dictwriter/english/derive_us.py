#!/usr/bin/env python3
"""Derives the English word lists of us.dic from Debian's hunspell-en-us list.

Run once by hand; the output is committed. Every stem is expanded through its
prefix and suffix rules (with cross products) into full word forms. Entries
only meant inside compounds and entries holding digits are left out. The
forms of entries marked as never to be suggested (the list's NOSUGGEST flag)
go to a list of their own, which us.dic keeps in its sub-dictionary:
verification searches it, the spelling aid never does. A form that an
unmarked entry gives as well stays in the main list.

    python3 derive_us.py /usr/share/hunspell/en_US us.words nosuggest.subwords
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


def read_flag(path, name, default):
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2 and parts[0] == name:
                return parts[1]
    return default


def forms_of(rules, stem, flags):
    out = {stem}
    prefixed = []
    for fl in flags:
        r = rules.get(fl)
        if r and r[0] == "PFX":
            forms = apply(r, stem)
            out.update(forms)
            if r[1]:
                prefixed.extend(forms)
    for fl in flags:
        r = rules.get(fl)
        if r and r[0] == "SFX":
            out.update(apply(r, stem))
            if r[1]:
                for p in prefixed:
                    out.update(apply(r, p))
    return out


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    base, words_out, nosuggest_out = sys.argv[1:]
    rules = read_affixes(base + ".aff")
    only_in_compound = read_flag(base + ".aff", "ONLYINCOMPOUND", "c")
    no_suggest = read_flag(base + ".aff", "NOSUGGEST", "!")
    words, hidden = set(), set()
    with open(base + ".dic", encoding="utf-8") as f:
        next(f)
        for line in f:
            line = line.strip()
            if not line:
                continue
            stem, _, flags = line.partition("/")
            if only_in_compound in flags or re.search(r"\d", stem):
                continue
            (hidden if no_suggest in flags else words).update(forms_of(rules, stem, flags))
    hidden -= words
    for path, forms in ((words_out, words), (nosuggest_out, hidden)):
        with open(path, "w", encoding="utf-8") as out:
            out.write("".join(w + "\n" for w in sorted(forms)))


if __name__ == "__main__":
    main()
