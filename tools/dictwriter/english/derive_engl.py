#!/usr/bin/env python3
"""Derives the English word families of zuvengl.dic (engl.families and
irregular.families) from the project's word list us.words, its list of
closed-class words closed.words, and WordNet's lemma, exception, sense-count
and data lists (Debian's wordnet-base).

Forms are generated forward from base words: every noun, verb, adjective
and adverb of WordNet's lemma lists that us.words holds gets the regular
inflections of its class (plural; -s, -ed, -ing; -er, -est), and WordNet's
exception lists add the irregular ones. A form is kept only when us.words
holds it (or it is a British doubled form: travelled, worshipped), and only
where it is a true inflection of its base:

- a doubled final consonant only after a single vowel, and for a word of
  one syllable only the doubled form (hatted, never hated from hat);
- a form that several bases reach keeps the bases that reach it by plain
  appending (singing is sing's, not singe's), or after a doubled consonant
  (putting is put's and putt's, as the exception list says; bussed is
  buss's alone, and bus keeps bused), and of two bases that differ by a final
  e, the longer one (doses: dose, not dos); a form that drops an e stays
  beside another base's plain form when its word is as common (routing:
  rout and route);
- a plain form of a base with irregular forms in that slot gives way to
  another base (singed is singe's, not sing's);
- a form that the exception lists name as their own base is no form of
  another word (bed, feed), and a verb of the lemma list is no regular
  form of another verb;
- a comparative is kept only beside its superlative (inner is no form of
  in, offer none of off);
- closed-class words are forms of no other word, and the auxiliaries have
  their paradigm; a closed-class word's open-class reading, and a reading
  that reaches a word of its own in another class, keep those forms only
  when the reading is not rare (evening is no form of the verb even).

Nouns WordNet has no verb for get verb forms when us.words holds them
(bookmarked); a lemma us.words lacks that is a held lemma with a final e
(axe: ax) is a base too. docs/formats.md gives every rule.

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
    that the list names as their own base (no form of another word). A
    doubled form the list gives is kept without the word list (the British
    travelled, dialled)."""
    pairs, own = [], set()
    with open(os.path.join(wordnet, POS[pos] + ".exc"), encoding="utf-8") as f:
        for line in f:
            form, *bases = line.split()
            if form in bases:
                own.add(form)
            pairs += [(form, b) for b in bases
                      if b != form and b in lemmas and (form in words or british_double(b, form))]
    return pairs, own


def read_tags(wordnet):
    """Tagged uses of each lemma by class, summed over its senses, from
    WordNet's sense counts (cntlist.rev: sense key, sense number, count)."""
    kinds = {"1": "n", "2": "v", "3": "a", "4": "r", "5": "a"}
    tags = {}
    with open(os.path.join(wordnet, "cntlist.rev"), encoding="utf-8") as f:
        for line in f:
            key, _, count = line.split()
            lemma, sense = key.split("%", 1)
            k = (lemma, kinds[sense[0]])
            tags[k] = tags.get(k, 0) + int(count)
    return tags


def read_synsets(wordnet, pos):
    """lemma -> its synset offsets in one class (every lemma of the index)."""
    out = {}
    with open(os.path.join(wordnet, "index." + POS[pos]), encoding="utf-8") as f:
        for line in f:
            if line.startswith(" "):
                continue
            p = line.split()
            out[p[0]] = set(p[-int(p[2]):])
    return out


def read_pointers(wordnet):
    """(word, class) of every word that a derivation (+) or participle (<)
    pointer of WordNet starts from: a reading tied to another word."""
    out = set()
    kind = {"n": "n", "v": "v", "a": "a", "s": "a", "r": "r"}
    for pos in POS.values():
        with open(os.path.join(wordnet, "data." + pos), encoding="utf-8") as f:
            for line in f:
                if line.startswith(" "):
                    continue
                p = line.split(" | ", 1)[0].split()
                n = int(p[3], 16)
                at = 4 + 2 * n
                for i in range(int(p[at])):
                    sym, _, _, st = p[at + 1 + 4 * i:at + 5 + 4 * i]
                    if sym in ("+", "<") and st != "0000":
                        out.add((p[4 + 2 * (int(st[:2], 16) - 1)].lower(), kind[p[2]]))
    return out


def read_closed(path):
    """The closed-class words, and each auxiliary's paradigm by its head."""
    closed, paradigms = set(), {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            p = line.split()
            if not p or p[0].startswith("#"):
                continue
            closed.update(p)
            if len(p) > 1:
                paradigms[p[0]] = p[1:]
    return closed, paradigms


def syllables(w):
    w = re.sub(r"y(?=[aeiou])", "Y", w)  # a y before a vowel is a consonant (layer)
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
        elif w + w[-1] in WORDS:
            # the doubled form may be another word's (bussed: buss); the
            # plain one then stands where no other base reaches it (bused)
            out.append((w + ending, 2))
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


def british(w):
    """A verb that British spelling doubles before -ed and -ing where
    American spelling need not: a final l after a single vowel always
    (travelled); a final p where the last syllable looks stressed, as far
    as spelling tells: it is a word of its own that doubles its p (ship:
    shipped), after a consonant other than its first (worshipped, not
    developped, gallopped or gossipped)."""
    if not cvc(w) or syllables(w) < 2 or w[-1] not in "lp":
        return False
    if w[-1] == "l":
        return True
    m = re.search(r"[^aeiouy]+(?=[aeiou]p$)", w)
    for i in range(m.start(), m.end()) if m else ():
        tail = w[i:]
        if tail + "ped" in WORDS and tail in WORDS:
            return w[i - 1] not in VOWELS and w[i - 1] != w[i]
    return False


def british_double(base, form):
    return form in (base + base[-1] + "ed", base + base[-1] + "ing") and british(base)


def doubles(base, form):
    """The form doubles the base's final consonant (bussed from bus)."""
    n = len(base)
    return len(form) > n + 1 and form.startswith(base) and form[n] == base[-1] and base[-1] not in VOWELS


def e_dropped(base, form):
    """The form drops the base's final e (routing from route)."""
    return base.endswith("e") and not form.startswith(base)


def derive(words, wordnet, closed_path):
    closed, paradigms = read_closed(closed_path)
    tags = read_tags(wordnet)
    lemmas = {p: read_lemmas(wordnet, p, words) for p in POS}
    synsets = {p: read_synsets(wordnet, p) for p in POS}
    touched = read_pointers(wordnet)
    # A lemma us.words lacks that only differs from one it holds by a final
    # e, in the same senses, is a spelling of that word (axe: ax).
    variants = set()
    for p in POS:
        for w, offs in synsets[p].items():
            if w.isalpha() and w.islower() and w not in words and w.endswith("e") and \
                    w[:-1] in lemmas[p] and offs <= synsets[p][w[:-1]]:
                lemmas[p].add(w)
                variants.add(w)
    total = {}
    for (w, p), n in tags.items():
        if w in synsets[p]:
            total[w] = total.get(w, 0) + n

    def own_word(w):
        """A word of its own: a lemma of some class with tagged uses."""
        return total.get(w, 0) > 0

    def rare(base, p):
        """A reading that the concordance never tags and that no derivation
        or participle pointer ties to any other word (the verb even, the
        adverb live)."""
        return tags.get((base, p), 0) == 0 and (base, p) not in touched

    def linkable(base, p, form):
        """A form that is a closed-class word belongs to its paradigm only;
        the forms of a closed-class word's open-class reading, and a form
        that is a word of its own in another class, need a reading of the
        base that is not rare."""
        if form in closed:
            return False
        if base in closed or (own_word(form) and form not in synsets[p]):
            return not rare(base, p)
        return True

    # Nouns whose regular -ed and -ing forms us.words holds, neither a lemma
    # of its own, are verbs that WordNet leaves out (bookmark: bookmarked,
    # bookmarking; not z: zed, zing); their claims give way to any other
    # base's.
    any_lemma = set().union(*(synsets[p] for p in POS))

    def held(forms):
        return [f for f, _ in forms if f in words and f not in any_lemma]

    noun_verbs = {b for b in lemmas["n"] - lemmas["v"] - closed if held(past(b)) and held(participle(b))}
    families = []  # (tag, base, [set per slot], irregular)
    for p in POS:
        tag = TAG[p]
        gens = SLOTS[tag]
        bases = lemmas[p] | noun_verbs if p == "v" else lemmas[p]
        pairs, own = read_exceptions(wordnet, p, words, lemmas[p])
        # Claims of every form: form -> {(base, slot): (rank, from the exceptions)}.
        claims = {}
        for base in bases:
            extra = 2 if base in noun_verbs else 0
            for k, gen in enumerate(gens):
                for form, rank in gen(base):
                    if form != base and (form in words or (tag == "VERB" and british_double(base, form))):
                        claims.setdefault(form, {})[(base, k)] = (rank + extra, False)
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
            # A form that drops a final e stays beside the plain form of
            # another base when its own word is at least as common (routing:
            # rout and route; singing: sing, not singe).
            plain = [b for (b, _), v in cl.items() if v[0] == best]
            longer = {b for (b, _), v in cl.items() if v[0] == best and not e_dropped(b, form)}
            top = max(total.get(b, 0) for b in plain)
            cl = {bk: v for bk, v in cl.items()
                  if v[0] == best or (v[0] == 1 and e_dropped(bk[0], form) and total.get(bk[0], 0) >= top)}
            claimants = {b for b, _ in cl}
            # doses is dose's, not dos's; uses is use's, not us's (but axes
            # is ax's and axe's, routing rout's and route's)
            cl = {bk: v for bk, v in cl.items() if bk[0] + "e" not in longer - variants}
            # A doubled form that another base reaches by plain appending
            # is that base's, unless an exception list gives it (bussed is
            # buss's, not bus's; putting is put's and putt's).
            appended = {b for (b, _), v in cl.items() if v[0] == 0 and not doubles(b, form)}
            if appended:
                cl = {bk: v for bk, v in cl.items() if v[1] or not doubles(bk[0], form)}
            if len(claimants) > 1:
                # A plain form of one base that also stands beside another
                # base's irregular forms (singed: singe, not sing).
                cl = {bk: v for bk, v in cl.items() if v[1] or bk not in irregular_slots}
            for (base, k), (rank, exc) in cl.items():
                if tag == "VERB" and not exc and form in lemmas["v"]:
                    continue
                if linkable(base, p, form):
                    kept.setdefault(base, [set() for _ in gens])[k].add(form)
        irregular_bases = {b for b, _ in irregular_slots}
        exc_pairs = set(pairs)
        for base in bases:
            slots = kept.get(base, [set() for _ in gens])
            if tag == "VERB" and base in noun_verbs and not (slots[1] and slots[2]):
                continue  # its -ed or -ing form is another word's
            if tag in ("ADJ", "ADV") and not (slots[0] and slots[1]):
                # -er alone is mostly a noun (backer, offer): keep the irregular forms
                slots = [{f for f in s if (f, base) in exc_pairs} for s in slots]
            irregular = base in irregular_bases and any(slots)
            if tag == "VERB" and base in paradigms:
                # An auxiliary's forms are its paradigm (have: has, never haves).
                forms = paradigms[base]
                third = {f for f in forms if f.endswith("s") and f != "was"}
                ing = {f for f in forms if f.endswith("ing")}
                slots = [third, set(forms) - third - ing, ing]
                irregular = True
            families.append((tag, base, slots, irregular))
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
    families = derive(words, wordnet, os.path.join(os.path.dirname(os.path.abspath(__file__)), "closed.words"))
    regular, irregular, covered = [], [], set()
    for tag, base, slots, exc in families:
        covered.add(base)
        for s in slots:
            covered.update(s)
        (irregular if exc else regular).append(line(tag, base, slots))
    regular += ["WORD " + w for w in words if w not in covered]
    head = ("# Derived by derive_engl.py from us.words, closed.words and WordNet's lists;\n"
            "# do not edit. One family a line: its class tag, then the forms of each\n"
            "# slot (several forms of a slot joined by ',', '-' for none).\n")
    for name, lines in (("engl.families", regular), ("irregular.families", irregular)):
        with open(os.path.join(outdir, name), "w", encoding="utf-8") as f:
            f.write(head + "".join(l + "\n" for l in sorted(set(lines))))


if __name__ == "__main__":
    main()
