// The shared validating parser of the catalog library.
#pragma once
#include <xercesc/parsers/XercesDOMParser.hpp>

namespace com_kwd_tessel_quillan_qdx {

// Xerces caches each DTD grammar it reads, keyed by the file it came from.
// A parse caches its new grammar under a placeholder key first and, once
// the DTD file is opened, takes the grammar under the placeholder out of
// the cache and caches its own under the file's key. A grammar an earlier
// parse left under the placeholder (no DOCTYPE, a DTD found in the cache)
// makes the cache refuse the new one, which the parser then keeps as well:
// the new grammar ends up owned twice and freed twice, and the old one is
// lost. Dropping the placeholder before each parse keeps one owner each.
class QDX_DOMParser : public xercesc::XercesDOMParser {
 public:
  using XercesDOMParser::XercesDOMParser;

  // Frees the grammar an earlier parse left under the placeholder key. Call
  // right before parse(): the scanner's own pointers to it are replaced as
  // the parse starts.
  void dropPlaceholderGrammar();

  // Counting the nesting; the tree itself is Xerces' own.
  void startElement(const xercesc::XMLElementDecl& elemDecl, unsigned int urlId, const XMLCh* elemPrefix,
                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, XMLSize_t attrCount, bool isEmpty,
                    bool isRoot) override;
  void endElement(const xercesc::XMLElementDecl& elemDecl, unsigned int urlId, bool isRoot,
                  const XMLCh* elemPrefix) override;
  void startDocument() override;

  // Elements nested deeper than this are refused: the walks over a tree
  // (the library's, and Xerces' own when it writes or frees a subtree)
  // descend once per level. A catalog is five levels deep. The parse stops
  // at the first element too deep.
  static constexpr unsigned kDeepestNesting = 256;
  // Whether the last parse nested elements deeper than kDeepestNesting.
  bool nestedTooDeep() const { return tooDeep; }
  // The name of the innermost element open in the parse, or null.
  const XMLCh* openElement() const { return nesting && !tooDeep ? openNames[nesting - 1] : nullptr; }

 private:
  unsigned nesting = 0;
  bool tooDeep = false;
  const XMLCh* openNames[kDeepestNesting] = {};  // of the grammar's declarations
};

// Gives a parser the library's settings; the entity resolver and the
// security manager must exist.
void QDX_configureParser(xercesc::XercesDOMParser& parser);

// The shared parser with the library's settings.
QDX_DOMParser* QDX_newSharedParser();

// After a parse ended by an out-of-memory exception the parser stays marked
// as parsing and keeps that parse's reader stack and buffers: it refuses
// every later parse. It is replaced by a new one.
void QDX_renewSharedParser();

}  // namespace com_kwd_tessel_quillan_qdx
