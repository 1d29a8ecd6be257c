#include "qdx_parser.h"

#include <xercesc/framework/XMLDTDDescription.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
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

void QDX_DOMParser::startDocument() {
  nesting = 0;
  tooDeep = false;
  XercesDOMParser::startDocument();
}

void QDX_DOMParser::startElement(const XMLElementDecl& elemDecl, unsigned int urlId, const XMLCh* elemPrefix,
                                 const RefVectorOf<XMLAttr>& attrList, XMLSize_t attrCount, bool isEmpty,
                                 bool isRoot) {
  // Every element ends through endElement, an empty one too.
  if (++nesting > kDeepestNesting)
    tooDeep = true;
  else
    openNames[nesting - 1] = elemDecl.getFullName();
  XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
}

void QDX_DOMParser::endElement(const XMLElementDecl& elemDecl, unsigned int urlId, bool isRoot,
                               const XMLCh* elemPrefix) {
  if (nesting) --nesting;
  XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

}  // namespace com_kwd_tessel_quillan_qdx
