#include "qdx_parser.h"

#include <xercesc/framework/XMLDTDDescription.hpp>
#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/util/Janitor.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>
#include <xercesc/validators/common/GrammarResolver.hpp>

namespace com_kwd_tessel_quillan_qdx {

using namespace xercesc;

void QDX_DOMParser::dropPlaceholderGrammar() {
  GrammarResolver* resolver = getGrammarResolver();
  if (!resolver || !isCachingGrammarFromParse()) return;
  XMLGrammarPool* pool = resolver->getGrammarPool();
  XMLDTDDescription* placeholder = pool->createDTDDescription(XMLUni::fgDTDEntityString);
  Janitor<XMLDTDDescription> freePlaceholder(placeholder);
  // Taking out a key the cache lacks throws, so it is looked up first. The
  // resolver takes the grammar out of the cache and out of its own list of
  // grammars read from the cache; it is then ours to free.
  if (pool->retrieveGrammar(placeholder)) delete resolver->orphanGrammar(XMLUni::fgDTDEntityString);
}

}  // namespace com_kwd_tessel_quillan_qdx
