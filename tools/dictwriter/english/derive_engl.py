#!/usr/bin/env python3
"""Derives the English word families (engl.families) for zuvengl.dic from
Debian's hunspell-en-us list, the same source as us.words.

Run once by hand; the output is committed. Each stem (and each stem with a
cross-product prefix) becomes one family per word class that its affix flags
show: a verb (D or G: base, -s, -ed, -ing), a noun (M, or S without a verb
flag: base, plural), an adjective (R or T without a verb flag: base, -er,
-est); agent nouns (R on a verb), -ing nouns (J) and -ion nouns (N) get
their own noun families; every other derived word is a family of one form.
The project's irregular forms (irregular.families, beside this script) are
added by the build; the families they name (class and base form) are left
out here.

    python3 derive_engl.py /usr/share/hunspell/en_US > engl.families
"""
import re
import sys

from derive_us import apply, read_affixes


def first(rules, flag, word):
    r = rules.get(flag)
    if not r or r[0] != "SFX":
        return None
    forms = apply(r, word)
    return forms[0] if forms else None


def families(rules, lemma, flags):
    f = {fl: first(rules, fl, lemma) for fl in flags}
    g = lambda fl: f.get(fl) or "-"
    out = []
    verb = "D" in flags or "G" in flags
    if verb:
        out.append(("VERB", [lemma, g("S"), g("D"), g("G")]))
    if "M" in flags or ("S" in flags and not verb):
        out.append(("NOUN", [lemma, g("S")]))
    if ("R" in flags or "T" in flags) and not verb:
        out.append(("ADJ", [lemma, g("R"), g("T")]))
    if verb and f.get("R"):
        out.append(("NOUN", [f["R"], g("Z")]))
    if f.get("G") and f.get("J"):
        out.append(("NOUN", [f["G"], f["J"]]))
    if f.get("N"):
        out.append(("NOUN", [f["N"], g("X")]))
    for fl in "YPBLVH":
        if f.get(fl):
            out.append(("WORD", [f[fl]]))
    if not out:
        out.append(("WORD", [lemma]))
    return out


def main():
    base = sys.argv[1]
    rules = read_affixes(base + ".aff")
    seen = set()
    lines = []
    irregular = set()
    with open(__file__.rsplit("/", 1)[0] + "/irregular.families" if "/" in __file__ else "irregular.families",
              encoding="utf-8") as fh:
        for line in fh:
            parts = line.split()
            if len(parts) >= 2 and not line.startswith("#"):
                irregular.add((parts[0], parts[1]))
    with open(base + ".dic", encoding="utf-8") as fh:
        next(fh)
        for line in fh:
            line = line.strip()
            if not line:
                continue
            stem, _, flags = line.partition("/")
            if "c" in flags or "!" in flags or re.search(r"\d", stem):
                continue
            sfx = [fl for fl in flags if rules.get(fl) and rules[fl][0] == "SFX"]
            lemmas = [(stem, sfx)]
            for fl in flags:
                r = rules.get(fl)
                if r and r[0] == "PFX":
                    cross = [s for s in sfx if rules[s][1]] if r[1] else []
                    for p in apply(r, stem):
                        lemmas.append((p, cross))
            for lemma, fl in lemmas:
                for tag, forms in families(rules, lemma, fl):
                    if (tag, forms[0]) in irregular:
                        continue
                    text = tag + " " + " ".join(forms)
                    if text not in seen:
                        seen.add(text)
                        lines.append(text)
    sys.stdout.write("".join(l + "\n" for l in sorted(lines)))


if __name__ == "__main__":
    main()
