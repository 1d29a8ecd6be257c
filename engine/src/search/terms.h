// A request's terms as the book's word codes: the codes each leaf's terms
// match, and DBCS words split into the compound-word table's components.
#pragma once
#include "search/search.h"

namespace vmkwam {

// DBCS sessions: replaces each run of DBCS letters of the request that
// the book's compound-word table splits by its component words.
void splitDbcsWords(Book& b, Search& s);

// The codes of every leaf's terms (s.plans) and the search's code list.
void resolveTerms(Book& b, Search& s);

}  // namespace vmkwam
