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
  findingReported = false;
  anyLeftOut = false;
  leftOutFrom = 0;
  XercesDOMParser::startDocument();
}

void QDX_DOMParser::error(unsigned int errCode, const XMLCh* msgDomain, XMLErrorReporter::ErrTypes errType,
                          const XMLCh* errorText, const XMLCh* systemId, const XMLCh* publicId, XMLFileLoc lineNum,
                          XMLFileLoc colNum) {
  findingReported = true;
  XercesDOMParser::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum, colNum);
}

void QDX_DOMParser::startElement(const XMLElementDecl& elemDecl, unsigned int urlId, const XMLCh* elemPrefix,
                                 const RefVectorOf<XMLAttr>& attrList, XMLSize_t attrCount, bool isEmpty,
                                 bool isRoot) {
  // Every element ends through endElement, an empty one too.
  if (++nesting > kDeepestNesting)
    tooDeep = true;
  else
    openNames[nesting - 1] = elemDecl.getFullName();
  // An undeclared element's own finding comes before its start, so the
  // first one is left out too.
  if (!leftOut() && leaveOutUnread && findingReported && nesting == 2 && !elemDecl.isDeclared()) {
    leftOutFrom = nesting;
    anyLeftOut = true;
  }
  if (!leftOut()) {
    XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
  } else if (isEmpty) {
    // As Xerces' own startElement ends an empty element.
    endElement(elemDecl, urlId, isRoot, elemPrefix);
  }
}

void QDX_DOMParser::endElement(const XMLElementDecl& elemDecl, unsigned int urlId, bool isRoot,
                               const XMLCh* elemPrefix) {
  const bool built = !leftOut();
  if (nesting) --nesting;
  if (nesting < leftOutFrom) leftOutFrom = 0;
  if (built) XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void QDX_DOMParser::docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection) {
  if (!leftOut()) XercesDOMParser::docCharacters(chars, length, cdataSection);
}

void QDX_DOMParser::ignorableWhitespace(const XMLCh* chars, XMLSize_t length, bool cdataSection) {
  if (!leftOut()) XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
}

void QDX_DOMParser::docComment(const XMLCh* comment) {
  if (!leftOut()) XercesDOMParser::docComment(comment);
}

void QDX_DOMParser::docPI(const XMLCh* target, const XMLCh* data) {
  if (!leftOut()) XercesDOMParser::docPI(target, data);
}

void QDX_DOMParser::startEntityReference(const XMLEntityDecl& entDecl) {
  if (!leftOut()) XercesDOMParser::startEntityReference(entDecl);
}

void QDX_DOMParser::endEntityReference(const XMLEntityDecl& entDecl) {
  if (!leftOut()) XercesDOMParser::endEntityReference(entDecl);
}

}  // namespace com_kwd_tessel_quillan_qdx
