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
  levels[0] = Level{};
  XercesDOMParser::startDocument();
}

void QDX_DOMParser::error(unsigned int errCode, const XMLCh* msgDomain, XMLErrorReporter::ErrTypes errType,
                          const XMLCh* errorText, const XMLCh* systemId, const XMLCh* publicId, XMLFileLoc lineNum,
                          XMLFileLoc colNum) {
  findingReported = true;
  XercesDOMParser::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum, colNum);
}

namespace {

const XMLCh kBR[] = u"BR";
const XMLCh kTITLE[] = u"TITLE";
const XMLCh kUPDATE[] = u"UPDATE";

bool isBlank(XMLCh c) { return c == 0x20 || c == 0x09 || c == 0x0D || c == 0x0A; }

}  // namespace

bool QDX_DOMParser::textFull(unsigned textLevel) const {
  const Level& t = levels[textLevel];
  return textLevel && t.limited && t.units > kLongestText && t.nonBlank;
}

bool QDX_DOMParser::buildsElement(const XMLElementDecl& decl, unsigned at) const {
  // The root stays: the read names it when it is not the catalog's.
  if (!leaveOutUnread || at == 1) return true;
  const Level& parent = levels[at - 1];
  const bool lineBreak = XMLString::equals(decl.getFullName(), kBR);
  // Inside an element left out, only the line breaks of the text it stands
  // in are kept.
  if (!parent.built) return lineBreak && parent.text && !textFull(parent.text);
  const bool inText = parent.text == at - 1;
  // An undeclared element's own finding comes before its start, so the
  // first one is left out too.
  if (findingReported && (!decl.isDeclared() || (inText && !lineBreak))) return false;
  return !(lineBreak && inText && textFull(parent.text));
}

void QDX_DOMParser::startElement(const XMLElementDecl& elemDecl, unsigned int urlId, const XMLCh* elemPrefix,
                                 const RefVectorOf<XMLAttr>& attrList, XMLSize_t attrCount, bool isEmpty,
                                 bool isRoot) {
  // Every element ends through endElement, an empty one too. The library's
  // parse stops at the first element nested too deep; it is not built
  // (without leaving out, the tree is Xerces' own).
  if (++nesting > kDeepestNesting) {
    tooDeep = true;
    if (!leaveOutUnread)
      XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    else if (isEmpty)
      endElement(elemDecl, urlId, isRoot, elemPrefix);
    return;
  }
  openNames[nesting - 1] = elemDecl.getFullName();
  const Level& parent = levels[nesting - 1];
  Level& level = levels[nesting];
  level = Level{};
  level.built = buildsElement(elemDecl, nesting);
  if (!level.built) {
    anyLeftOut = true;
    level.text = parent.text;
    if (isEmpty) endElement(elemDecl, urlId, isRoot, elemPrefix);
    return;
  }
  const XMLCh* name = elemDecl.getFullName();
  if (XMLString::equals(name, kBR) && parent.text && levels[parent.text].limited) {
    Level& text = levels[parent.text];
    text.units += 6;  // the read's "<BR />"
    text.nonBlank = true;
  }
  if (elemDecl.getCharDataOpts() == XMLElementDecl::AllCharData) {
    level.text = nesting;
    level.limited = XMLString::equals(name, kTITLE) || XMLString::equals(name, kUPDATE);
  }
  // As Xerces' own startElement ends an empty element.
  XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
}

void QDX_DOMParser::endElement(const XMLElementDecl& elemDecl, unsigned int urlId, bool isRoot,
                               const XMLCh* elemPrefix) {
  const bool built = builtHere();
  if (nesting) --nesting;
  if (built) XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

bool QDX_DOMParser::builtHere() const {
  return nesting <= kDeepestNesting ? levels[nesting].built : !leaveOutUnread;
}

bool QDX_DOMParser::takesCharacters() const {
  return nesting <= kDeepestNesting ? levels[nesting].built || levels[nesting].text : !leaveOutUnread;
}

void QDX_DOMParser::docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection) {
  if (!takesCharacters()) return;
  const Level& level = levels[nesting <= kDeepestNesting ? nesting : 0];
  if (level.text && levels[level.text].limited) {
    Level& text = levels[level.text];
    for (XMLSize_t i = 0; i < length; ++i) {
      if (chars[i] != 0x0A && text.units <= kLongestText) ++text.units;
      if (!isBlank(chars[i])) text.nonBlank = true;
    }
  }
  XercesDOMParser::docCharacters(chars, length, cdataSection);
}

void QDX_DOMParser::ignorableWhitespace(const XMLCh* chars, XMLSize_t length, bool cdataSection) {
  if (takesCharacters()) XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
}

void QDX_DOMParser::docComment(const XMLCh* comment) {
  if (builtHere()) XercesDOMParser::docComment(comment);
}

void QDX_DOMParser::docPI(const XMLCh* target, const XMLCh* data) {
  if (builtHere()) XercesDOMParser::docPI(target, data);
}

void QDX_DOMParser::startEntityReference(const XMLEntityDecl& entDecl) {
  if (builtHere()) XercesDOMParser::startEntityReference(entDecl);
}

void QDX_DOMParser::endEntityReference(const XMLEntityDecl& entDecl) {
  if (builtHere()) XercesDOMParser::endEntityReference(entDecl);
}

}  // namespace com_kwd_tessel_quillan_qdx
