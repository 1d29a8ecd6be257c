#!/usr/bin/env python3
"""Derives the English word families of zuvengl.dic (engl.families and
irregular.families) from the project's word list us.words and WordNet's
lemma and exception lists (Debian's wordnet-base).

Forms are generated forward from base words: every noun, verb, adjective
and adverb of WordNet's lemma lists that us.words holds gets the regular
inflections of its class (plural; -s, -ed, -ing; -er, -est), and WordNet's
exception lists add the irregular ones. A form is kept only when us.words
holds it, and only where it is a true inflection of its base:

- a doubled final consonant only after a single vowel, and for a word of
  one syllable only the doubled form (hatted, never hated from hat);
- a form that several bases reach keeps the bases that reach it by plain
  appending (singing is sing's, not singe's; does is doe's plural), or
  after a doubled consonant (putting is put's and putt's), and of two
  bases that differ by a final e, the longer one (doses: dose, not dos);
- a plain form of a base with irregular forms in that slot gives way to
  another base (singed is singe's, not sing's);
- a form that the exception lists name as their own base is no form of
  another word (bed, feed), and a verb of the lemma list is no regular
  form of another verb;
- a comparative is kept only beside its superlative (inner is no form of
  in, offer none of off).

Families holding a WordNet exception go to irregular.families, the others
to engl.families; every other word of us.words (without an apostrophe)
becomes a family of one form, so that code 17 knows every listed word.

    python3 derive_engl.py us.words /usr/share/wordnet OUTDIR
"""
import os
import re
import sys

WORDS = set()  # us.words
POS = {"n": "noun", "v": "verb", "a": "adj", "r": "adv"}
VOWELS = set("aeiou")


def read_words(path):
    with open(path, encoding="utf-8") as f:
        return {w for w in f.read().split() if "'" not in w}


def read_lemmas(wordnet, pos, words):
    out = set()
    with open(os.path.join(wordnet, "index." + POS[pos]), encoding="utf-8") as f:
        for line in f:
            if line.startswith(" "):
                continue
            lemma = line.split(" ", 1)[0]
            if lemma in words:
                out.add(lemma)
    return out


def read_exceptions(wordnet, pos, words, lemmas):
    """[(form, base)] of one class, both ends in the lists, and the forms
    that the list names as their own base (no form of another word)."""
    pairs, own = [], set()
    with open(os.path.join(wordnet, POS[pos] + ".exc"), encoding="utf-8") as f:
        for line in f:
            form, *bases = line.split()
            if form in bases:
                own.add(form)
            if form not in words:
                continue
            pairs += [(form, b) for b in bases if b != form and b in lemmas]
    return pairs, own


def syllables(w):
    return len(re.findall(r"[aeiouy]+", w[1:])) + (w[0] in VOWELS)


def cvc(w):
    """Ends in one vowel and a consonant that doubles (stop, refer, quiz)."""
    if len(w) < 3 or w[-1] in VOWELS or w[-1] in "wxy" or w[-2] not in VOWELS:
        return False
    before = w[-3]
    return before not in VOWELS or (before == "u" and len(w) > 3 and w[-4] == "q")


# Each generator gives (form, rank): rank 0 appends the ending as it is (or
# after a doubled consonant), rank 1 changes the base first (drops an e,
# turns y to i, adds a k, doubles the s or z of a plural).
def plural(w):
    if re.search(r"(s|x|z|ch|sh)$", w):
        out = [(w + "es", 0)]
        if w[-1] in "sz" and cvc(w) and syllables(w) == 1 and w + w[-1] not in WORDS:  # quizzes, busses
            out.append((w + w[-1] + "es", 1))
        return out
    if re.search(r"[^aeiou]y$", w):
        return [(w[:-1] + "ies", 1)]
    if w.endswith("o"):
        return [(w + "s", 0), (w + "es", 1)]
    return [(w + "s", 0)]


def third_person(w):
    # do, go: does, goes (dos is a plural only)
    return [(w + "es", 0)] if len(w) <= 2 and w.endswith("o") else plural(w)


def doubled(w, ending):
    """The forms of w with a vowel ending: doubled and, past one syllable,
    also plain (travelled, traveled); a final c takes a k (panicked)."""
    if cvc(w):
        # as plain as appending: put and putt both have putting
        out = [(w + w[-1] + ending, 0)]
        if syllables(w) > 1:
            out.append((w + ending, 0))
        return out
    if w.endswith("c"):
        return [(w + ending, 0), (w + "k" + ending, 1)]
    return [(w + ending, 0)]


def past(w):
    if w.endswith("e"):
        return [(w + "d", 0)]
    if re.search(r"[^aeiou]y$", w):
        return [(w[:-1] + "ied", 1)]
    return doubled(w, "ed")


def participle(w):
    if w.endswith("ie"):
        return [(w[:-2] + "ying", 1)]
    if w.endswith("e"):
        out = [(w + "ing", 0)]
        if len(w) > 2 and not re.search(r"(ee|ye|oe)$", w):
            out.append((w[:-1] + "ing", 1))
        return out
    return doubled(w, "ing")


def graded(w, ending):
    if w.endswith("e"):
        return [(w + ending[1:], 0)]
    if re.search(r"[^aeiou]y$", w):
        return [(w[:-1] + "i" + ending, 1)]
    return doubled(w, ending)


SLOTS = {
    "NOUN": [plural],
    "VERB": [third_person, past, participle],
    "ADJ": [lambda w: graded(w, "er"), lambda w: graded(w, "est")],
    "ADV": [lambda w: graded(w, "er"), lambda w: graded(w, "est")],
}
TAG = {"n": "NOUN", "v": "VERB", "a": "ADJ", "r": "ADV"}


def exception_slot(tag, form):
    if tag == "VERB":
        if form.endswith("ing"):
            return 2
        return 0 if form.endswith("s") and form != "was" else 1
    if tag in ("ADJ", "ADV"):
        return 1 if form.endswith("st") else 0
    return 0


def derive(words, wordnet):
    lemmas = {p: read_lemmas(wordnet, p, words) for p in POS}
    families = []  # (tag, base, [set per slot], irregular)
    for p in POS:
        tag = TAG[p]
        gens = SLOTS[tag]
        pairs, own = read_exceptions(wordnet, p, words, lemmas[p])
        # Claims of every form: form -> {(base, slot): (rank, from the exceptions)}.
        claims = {}
        for base in lemmas[p]:
            for k, gen in enumerate(gens):
                for form, rank in gen(base):
                    if form in words and form != base:
                        claims.setdefault(form, {})[(base, k)] = (rank, False)
        irregular_slots = set()
        for form, base in pairs:
            regular = [(k, r) for k, gen in enumerate(gens) for f, r in gen(base) if f == form]
            k, rank = regular[0] if regular else (exception_slot(tag, form), 0)
            claims.setdefault(form, {})[(base, k)] = (rank, True)
            if not regular:
                irregular_slots.add((base, k))
        kept = {}
        for form, cl in claims.items():
            if form in own:
                continue
            best = min(r for r, _ in cl.values())
            cl = {bk: v for bk, v in cl.items() if v[0] == best}
            bases = {b for b, _ in cl}
            # doses is dose's, not dos's; uses is use's, not us's
            cl = {bk: v for bk, v in cl.items() if bk[0] + "e" not in bases}
            if len(bases) > 1:
                # A plain form of one base that also stands beside another
                # base's irregular forms (singed: singe, not sing).
                cl = {bk: v for bk, v in cl.items() if v[1] or bk not in irregular_slots}
            for (base, k), (rank, exc) in cl.items():
                if tag == "VERB" and not exc and form in lemmas["v"]:
                    continue
                kept.setdefault(base, [set() for _ in gens])[k].add(form)
        irregular_bases = {b for b, _ in irregular_slots}
        exc_pairs = set(pairs)
        for base in lemmas[p]:
            slots = kept.get(base, [set() for _ in gens])
            if tag in ("ADJ", "ADV") and not (slots[0] and slots[1]):
                # -er alone is mostly a noun (backer, offer): keep the irregular forms
                slots = [{f for f in s if (f, base) in exc_pairs} for s in slots]
            families.append((tag, base, slots, base in irregular_bases and any(slots)))
    # Nouns known only with a capital (American, Americans).
    nouns = read_lemmas(wordnet, "n", {w.lower() for w in words})
    for w in words:
        low = w.lower()
        if len(w) > 1 and w[0].isupper() and w[1:] == low[1:] and low not in words and low in nouns:
            forms = {f for f, _ in plural(w) if f in words}
            if forms:
                families.append(("NOUN", w, [forms], False))
    return families


def line(tag, base, slots):
    return " ".join([tag, base] + [",".join(sorted(s)) if s else "-" for s in slots])


def main():
    words_path, wordnet, outdir = sys.argv[1:4]
    words = read_words(words_path)
    WORDS.update(words)
    families = derive(words, wordnet)
    regular, irregular, covered = [], [], set()
    for tag, base, slots, exc in families:
        covered.add(base)
        for s in slots:
            covered.update(s)
        (irregular if exc else regular).append(line(tag, base, slots))
    regular += ["WORD " + w for w in words if w not in covered]
    head = ("# Derived by derive_engl.py from us.words and WordNet's lemma and exception\n"
            "# lists; do not edit. One family a line: its class tag, then the forms of each\n"
            "# slot (several forms of a slot joined by ',', '-' for none).\n")
    for name, lines in (("engl.families", regular), ("irregular.families", irregular)):
        with open(os.path.join(outdir, name), "w", encoding="utf-8") as f:
            f.write(head + "".join(l + "\n" for l in sorted(set(lines))))


if __name__ == "__main__":
    main()
