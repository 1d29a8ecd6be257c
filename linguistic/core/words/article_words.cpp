// English article word lists: words whose article the first letter does
// not tell. Sorted, lower case.
#include "article_words.h"

namespace yvd {

// Words found with both articles, because speakers differ or the spelling has two readings. "herb"
// and "historic" depend on whether the h is sounded, and "unionized" can be read as union-ized,
// after "a", or un-ionized, after "an". That is why "unionized" stands here while "unionize" and
// "unionization" are in kArticleABeforeVowel. No word is in more than one of the three lists; keep
// it so when moving a word, or its article depends on which list is asked first.
const char* const kArticleEither[] = {
    "habanera", "habitan", "habitant", "hacienda", "haricot", "hautbois", "hautboy", "hauteur",
    "herb", "herbaceous", "herbage", "herbal", "herbalist", "herbaria", "herbarium", "herbicidal",
    "herbicide", "herbivore", "herbivorous", "herblike", "herby", "hermitage", "hidalgo",
    "historic", "homage", "homager", "hornito", "hostler", "hotel", "humble", "opossum", "ubangi",
    "ugaritic", "ugrian", "ugric", "uhlan", "ukase", "ukulele", "ululant", "ululation", "uniat",
    "uniate", "unionized", "upsilon", "urim", "uvarovite", "xmas",
};

// Words that begin with a consonant letter but a vowel sound: a silent h as in "hour" and "heir",
// a letter spoken by its name as in "x-ray", or a y that sounds as a vowel, as in "ytterbium".
// Entries are whole words, so "honor" and "honoring" each have their own. Matching by prefix would
// go wrong: "hors" is also the start of "horse", which takes "a". The order is by byte value, so
// the hyphen puts "x-ray" before "xed".
const char* const kArticleAnBeforeConsonant[] = {
    "haute", "heir", "heiress", "heirloom", "hispanidad", "hombre", "honest", "honesty", "honor",
    "honorability", "honorable", "honorableness", "honorably", "honoraria", "honorarily",
    "honorarium", "honorary", "honorer", "honorific", "honorifically", "honoring", "honour",
    "honourable", "hors", "hour", "hourglass", "hourly", "hr", "nth", "rh", "x-ray", "xed",
    "ycleped", "yclept", "ygerne", "yggdrasil", "ymir", "ytterbic", "ytterbium", "ytterbous",
    "yttrium",
};

// Words that begin with a vowel letter but a consonant sound: the "you" of "euro", "ewe" and
// "unit", or the "w" of "once" and "ouija". A word such as "under", whose first letter already
// gives the right article, has no entry. Here too only whole words count, since "one" is also the
// start of "onerous", which takes "an". A new word goes to its place in byte order. A forgotten
// comma would make the compiler join two neighbouring strings into one entry without an error.
const char* const kArticleABeforeVowel[] = {
    "eucaine", "eucalypt", "eucalypti", "eucalyptol", "eucalyptole", "eucalyptus", "eucharist",
    "eucharistic", "euchre", "euchring", "euchromatic", "euchromatin", "euchromosome", "euciliate",
    "euclase", "euclidean", "euclidian", "eudaemonism", "eudaemonist", "eudaemonistic",
    "eudaimonism", "eudiometer", "eudiometric", "eudiometrically", "eugenic", "eugenically",
    "eugenicist", "eugenics", "eugenol", "euglena", "euglenoid", "euhemerism", "euhemerist",
    "euhemeristic", "euhemeristically", "euhemerize", "eulachon", "eulamellibranch",
    "eulamellibranchiate", "eulogia", "eulogist", "eulogistic", "eulogistically", "eulogium",
    "eulogize", "eulogy", "eumenides", "eumorphic", "eunuch", "eunuchism", "euonymus", "eupatrid",
    "eupatridae", "eupepsia", "eupeptic", "euphemism", "euphemistic", "euphemistically",
    "euphemize", "euphonic", "euphonically", "euphonious", "euphonium", "euphonize", "euphony",
    "euphorbia", "euphoria", "euphoric", "euphotic", "euphrosyne", "euphuism", "euphuist",
    "euphuistic", "euphuistically", "euplastic", "euploid", "euploidy", "eupnea", "eupneic",
    "eupnoea", "eurasian", "eureka", "eurhythmic", "eurhythmics", "eurhythmy", "euripidean", "euro",
    "europa", "europe", "european", "europium", "eurybathic", "eurydice", "euryhaline",
    "eurypterid", "eurytherm", "eurythermal", "eurythermic", "eurythermous", "eurythmic",
    "eurythmics", "eurythmy", "eurytopic", "eurytopicity", "eustachian", "eustatic", "eustele",
    "eutectic", "eutectoid", "euterpe", "euthanasia", "euthanasic", "euthenics", "euthenist",
    "eutherian", "eutrophic", "eutrophy", "euxenite", "ewe", "ewer", "once", "one", "oneness",
    "ones", "oneself", "onetime", "ouabain", "ouija", "ubiquitous", "ubiquity", "uighur", "uigur",
    "uintahite", "uintaite", "ukrainian", "ulotrichous", "ulotrichy", "ulysses", "unanimity",
    "unanimous", "uniaxial", "uniaxially", "unicameral", "unicamerally", "unicellular",
    "unicellularity", "unicorn", "unicycle", "unicyclist", "unidirectional", "unifactorial",
    "unifiable", "unification", "unifier", "unifilar", "unifoliate", "unifoliolate", "uniform",
    "uniformitarian", "uniformitarianism", "uniformity", "uniformly", "uniformness", "unify",
    "unijugate", "unilateral", "unilaterally", "unilinear", "unilocular", "uninuclear",
    "uninucleate", "union", "unionism", "unionist", "unionization", "unionize", "uniparental",
    "uniparentally", "uniparous", "uniplanar", "unipod", "unipolar", "unipolarity", "unipotent",
    "unique", "uniramose", "uniramous", "unisexual", "unisexuality", "unisexually", "unison",
    "unisonal", "unisonant", "unisonous", "unit", "unitage", "unitarian", "unitarianism", "unitary",
    "unite", "united", "unitive", "unitize", "unity", "univalent", "univalve", "universal",
    "universalism", "universalist", "universality", "universalization", "universalize",
    "universally", "universalness", "universe", "university", "univocal", "univocally", "upas",
    "uracil", "uraei", "uraeus", "ural", "uralian", "uralic", "uralite", "uralitic", "urania",
    "uranic", "uranide", "uraniferous", "uraninite", "uranium", "uranographic", "uranographical",
    "uranography", "uranological", "uranology", "uranometry", "uranous", "uranus", "uranyl",
    "urate", "uratic", "urea", "ureal", "urease", "uredia", "uredinia", "uredinial", "uredinium",
    "uredinous", "urediospore", "uredium", "uredo", "uredospore", "uredostage", "ureic", "ureide",
    "uremia", "uremic", "ureter", "ureteral", "ureteric", "urethan", "urethane", "urethra",
    "urethrae", "urethral", "urethritis", "urethroscope", "urethroscopic", "uric", "uricosuric",
    "uridine", "uriel", "urinal", "urinalysis", "urinary", "urinate", "urination", "urine",
    "uriniferous", "urinogenital", "urinometer", "urinometric", "urinometry", "urinous", "urochord",
    "urochordal", "urochordate", "urochrome", "urodele", "urogenital", "urolith", "urologic",
    "urological", "urologist", "urology", "uropod", "uropodal", "uropodous", "uropygial",
    "uropygium", "ursa", "urus", "usability", "usable", "usably", "usage", "usance", "use",
    "useable", "used", "useful", "usefully", "useless", "user", "using", "usual", "usually",
    "usufruct", "usufructuary", "usurer", "usurious", "usurp", "usurpation", "usurper", "usury",
    "ute", "utensil", "uteri", "uterine", "uterus", "uther", "utile", "utilitarian",
    "utilitarianism", "utility", "utilizable", "utilization", "utilize", "uto", "utopia", "utopian",
    "utopianism", "utopism", "utopist", "utopistic", "utricle", "utricular", "utricularia",
    "utriculus", "uvea", "uveal", "uveitis", "uveous", "uvula", "uvulae", "uvular",
};

// The counts stand beside the arrays because the header declares these without a size, so sizeof
// cannot be used on them elsewhere. The list above has 47 words, and with 8-byte pointers 376 / 8
// gives 47. The lists have no null entry at the end, so a loop over one must stop at its count.
const size_t kArticleEitherCount = sizeof kArticleEither / sizeof kArticleEither[0];
const size_t kArticleAnBeforeConsonantCount = sizeof kArticleAnBeforeConsonant / sizeof kArticleAnBeforeConsonant[0];
// The counts follow the lists by themselves when words are added. The header must stay included:
// without its extern declarations these const objects would be private to this source file and
// other users would fail to link.
const size_t kArticleABeforeVowelCount = sizeof kArticleABeforeVowel / sizeof kArticleABeforeVowel[0];

}  // namespace yvd
