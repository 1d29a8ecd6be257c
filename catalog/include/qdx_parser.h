// The shared validating parser of the catalog library.
#pragma once
#include <cstdint>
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
  // Passed on only outside an element left out of the tree.
  void docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection) override;
  void ignorableWhitespace(const XMLCh* chars, XMLSize_t length, bool cdataSection) override;
  void docComment(const XMLCh* comment) override;
  void docPI(const XMLCh* target, const XMLCh* data) override;
  void startEntityReference(const xercesc::XMLEntityDecl& entDecl) override;
  void endEntityReference(const xercesc::XMLEntityDecl& entDecl) override;
  // Notes that the parse reported a finding, then reports it.
  void error(unsigned int errCode, const XMLCh* msgDomain, xercesc::XMLErrorReporter::ErrTypes errType,
             const XMLCh* errorText, const XMLCh* systemId, const XMLCh* publicId, XMLFileLoc lineNum,
             XMLFileLoc colNum) override;

  // Whether to keep out of the tree what the read's checks would only
  // refuse again. Once the parse has reported a finding (each one makes the
  // read fail, and a failed read's tree is read only by the read's own
  // checks), an element the DTD does not declare, and any element but BR
  // inside a text (an element of mixed content), is left out with
  // everything inside it, wherever it stands; the characters and line
  // breaks inside it still go to the text it stands in, so that the text
  // the read builds is the whole tree's. And a TITLE or UPDATE text that is
  // already longer than the read accepts (kLongestText) takes no more line
  // breaks: the read refuses it as too long either way. Off by default: the
  // tree is then Xerces' own.
  void setLeaveOutUnread(bool on) { leaveOutUnread = on; }
  // Whether the last parse left an element out of its tree.
  bool leftElementsOut() const { return anyLeftOut; }
  // The longest TITLE or UPDATE text the read accepts, in UTF-16 units.
  static constexpr unsigned kLongestText = 255;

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
  // Where the events of the element open at one level go.
  struct Level {
    bool built = true;  // in the tree
    unsigned text = 0;  // the level of the text its characters go to (0: none)
    bool limited = false;  // a built TITLE or UPDATE text
    uint32_t units = 0;    // of its text so far that the read keeps (a line break: 6)
    bool nonBlank = false;  // its text so far holds more than white space
  };
  // Whether the element starting at level `at` is built.
  bool buildsElement(const xercesc::XMLElementDecl& decl, unsigned at) const;
  // Whether the text at this level takes no more line breaks.
  bool textFull(unsigned textLevel) const;
  // Whether the element open now is in the tree.
  bool builtHere() const;
  // Whether characters read now go into the tree: inside an element built,
  // or inside one left out that stands in a text.
  bool takesCharacters() const;

  unsigned nesting = 0;
  bool tooDeep = false;
  bool leaveOutUnread = false;
  bool findingReported = false;
  bool anyLeftOut = false;
  const XMLCh* openNames[kDeepestNesting] = {};  // of the grammar's declarations
  Level levels[kDeepestNesting + 1];  // [0]: the document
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
