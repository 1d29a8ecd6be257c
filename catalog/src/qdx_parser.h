// The shared validating parser of the catalog library.
#pragma once
#include <cstdint>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/RefVectorOf.hpp>

#include <vector>

#include "qdx_content_model.h"
#include "qdx_parse_memory.h"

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
  // Passed on as keeps() says.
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
  // refuse again (keeps() below). Off by default: the tree is then Xerces'
  // own.
  void setLeaveOutUnread(bool on) { leaveOutUnread = on; }
  // Whether the last parse left a node out of its tree.
  bool leftElementsOut() const { return anyLeftOut; }
  // Keeps from the start only what the read's checks read, as after a
  // finding (keeps() below).
  void setKeepOnlyChecked(bool on) { onlyChecked = on; }
  // With a budget (bytes), a parse that has reported no finding keeps
  // what the read's checks do not read (texts they do not check, line
  // breaks there, comments, processing instructions, CDATA sections as
  // sections) only until it holds that much of it: it then keeps no more
  // and stops (pastUnreadBudget). A flood of such nodes before a catalog's
  // first finding would otherwise be built whole before the finding says
  // the catalog is refused. 0: no budget.
  void setUnreadBudget(uint64_t bytes) { unreadBudget = bytes; }
  // Well above what a real catalog's texts hold, well below the memory a
  // refused catalog may cost.
  static constexpr uint64_t kUnreadBudget = 16ull << 20;
  // The budget the library's reads give (tests lower it).
  static inline uint64_t readBudget = kUnreadBudget;
  // Whether the last parse stopped there (with no finding).
  bool pastUnreadBudget() const { return overBudget && !findingReported; }
  // The longest TITLE or UPDATE text the read accepts, in UTF-16 units.
  static constexpr unsigned kLongestText = 255;

  // Elements nested deeper than this are refused: the walks over a tree
  // (the library's, and Xerces' own when it writes or frees a subtree)
  // descend once per level. A catalog is five levels deep. The parse stops
  // at the first element too deep.
  static constexpr unsigned kDeepestNesting = 256;
  // Whether the last parse nested elements deeper than kDeepestNesting.
  bool nestedTooDeep() const { return tooDeep; }
  // The most undeclared attributes one start tag may hold: the parser keeps
  // each (some 400 bytes) until the tag ends, so that a tag of 600,000 held
  // 250 MB. A catalog's elements have at most five attributes, all
  // declared. The parse stops at the next one with a fatal error of the
  // catalog.
  static constexpr unsigned kMostUndeclaredAttributes = 10000;
  // Thrown out of the scanner there, after the fatal error is reported;
  // the parser is not used again (the library replaces it).
  struct Stopped {};
  // Whether the last parse stopped there.
  bool heldTooManyAttributes() const { return tooManyAttributes; }

  // Stops the parse as soon as it meets more INSTANCE elements than this
  // (0: no limit), for a caller that can take no more records: a catalog
  // past it is not built whole first.
  void setInstanceLimit(uint64_t limit) { instanceLimit = limit; }
  // Whether the last parse stopped there.
  bool pastInstanceLimit() const { return instanceLimit && instances > instanceLimit; }

  // Takes each DOCUMENT of the catalog's root (QDX) as the parse ends it,
  // once the parse has reported a finding and leaves out what the read's
  // checks do not read: the read checks it then, and what it keeps of it
  // does not grow with the catalog's documents. The documents the root
  // holds at the first one are handed over first, in order. The parse then
  // lets the document go.
  class DocumentTaker {
   public:
    virtual void take(xercesc::DOMElement* document) = 0;

   protected:
    ~DocumentTaker() = default;
  };
  // Null: the documents stay in the tree.
  void setDocumentTaker(DocumentTaker* to) { documentTaker = to; }
  // A child past its parent's content model (QDX_ContentModels): the
  // parent's content is refused as it ends, whatever follows, so such a
  // flood needs no more of the tree than the read's checks read. Of the
  // children past the model the first of each name stays (a getter reads the
  // first of each name, and a parse stopped past its instances keeps a tree
  // whose open elements never ended); for each later one the taker says
  // what the read does with it, once the parse has a taker.
  enum class PastChild {
    keep,        // as keeps() says: a child the read takes from the tree
    leaveOut,    // with everything inside it, as after a finding
    checkAside,  // built aside and checked as it ends (keepChecked)
  };
  class PastModelTaker {
   public:
    // As the child starts; the parent is in the tree.
    virtual PastChild pastChild(xercesc::DOMElement* parent, uint64_t parentSerial, const XMLCh* child) = 0;
    // The child checked aside, at its end: true to keep a copy of it in the
    // parent.
    virtual bool keepChecked(xercesc::DOMElement* parent, uint64_t parentSerial, xercesc::DOMElement* child) = 0;
    // A parent it was asked about ended, or the parse stopped with it open.
    virtual void parentEnded(xercesc::DOMElement* parent, uint64_t parentSerial) = 0;

   protected:
    ~PastModelTaker() = default;
  };
  // Null: every child past a model is kept as keeps() says.
  void setPastModelTaker(PastModelTaker* to) { pastModelTaker = to; }
  // Whether the library's reads follow the content models (tests compare
  // with reads that do not).
  static inline bool followsContentModels = true;
  // How many children checked aside one tree aside holds before it is
  // freed (some hundred bytes each).
  static constexpr unsigned kPastChildrenAside = 2000;

  // After a parse, or a parse stopped or broken off: the tree is the
  // parse's own again, and what was built aside is freed; the parents open
  // still are told to the taker first.
  void endBuildingAside();
  ~QDX_DOMParser() override;

  // The name of the innermost element open in the parse, or null.
  const XMLCh* openElement() const { return nesting && !tooDeep ? openNames[nesting - 1] : nullptr; }

 private:
  // The kinds of node a parse meets.
  enum class Node { element, lineBreak, attribute, text, other /* comment, processing instruction */ };
  // What the parse keeps, decided here for every kind of node; the read's
  // checks see only what it keeps. Once the parse has reported a finding
  // (each one makes the read fail, and a failed read's tree is read only by
  // the read's own checks), when told to from the start, or past its unread
  // budget, it prunes: it keeps only what those checks read: declared
  // elements outside texts with their declared attributes, and the
  // characters and line breaks of the texts the read checks (TITLE and
  // UPDATE), inside elements left out of them too (a CDATA section there as
  // characters of the text, which the checks read alike). Nothing else: no
  // undeclared element or attribute, no element but BR inside a text, no
  // character, line break or comment of another text or element. And a
  // checked text already longer than the read accepts (kLongestText) takes
  // no more line breaks, finding or none: the read refuses it as too long
  // either way. An element is asked about before its level is entered
  // (`declared`: the DTD declares it); an attribute after its element's;
  // the others inside the element open now.
  bool keeps(Node kind, bool declared = true) const { return keepsWhen(kind, declared, pruning()); }
  bool keepsWhen(Node kind, bool declared, bool pruning) const;
  // Whether the parse keeps only what the checks read now (inside a child
  // left out past a content model too).
  bool pruning() const {
    return findingReported || onlyChecked || overBudget || (nesting <= kDeepestNesting && levels[nesting].pruned);
  }
  // Builds a node that pruning would not build as it is: what the node
  // adds to the parse's memory counts against the unread budget.
  template <class Build>
  void buildUnread(Build&& build);
  // Where the events of the element open at one level go.
  struct Level {
    bool built = true;  // in the tree
    unsigned text = 0;  // the level of the text its characters go to (0: none)
    bool checked = false;  // a built text the read checks (TITLE or UPDATE)
    uint32_t units = 0;    // of its text so far that the read keeps (a line break: 6)
    bool nonBlank = false;  // its text so far holds more than white space
    bool pruned = false;    // inside a child left out past a content model
    const xercesc::XMLElementDecl* decl = nullptr;
    uint64_t serial = 0;                 // elements started in the parse, this one included
    QDX_ContentModels::State content;    // where its children stand in its model
    xercesc::DOMElement* asked = nullptr;  // the taker was asked about its children
    bool aside = false;                  // a child past the model, checked aside
  };
  // What the content model says of the element starting now (its parent is
  // open at `nesting`).
  // Without `built` the child stays out all the same; the model is
  // followed whatever is built.
  PastChild pastModel(const xercesc::XMLElementDecl& decl, bool built);
  // The element starting now is built aside, and the one ending now is
  // handed to the taker and the parse's tree is its own again.
  void startPastChild();
  void endPastChild(Level& parent);
  // The parents open still, told to the taker.
  void endOpenParents();
  // The most names of one parent's children past its model whose first
  // stays.
  static constexpr size_t kFirstOfNamesKept = 64;
  // Whether the text at this level takes no more line breaks.
  bool textFull(unsigned textLevel) const;
  // The attributes of the element starting now that keeps() keeps: the
  // given list, or the kept ones in `keptAttributes`.
  const xercesc::RefVectorOf<xercesc::XMLAttr>& keptAttributesOf(const xercesc::XMLElementDecl& decl,
                                                                  const xercesc::RefVectorOf<xercesc::XMLAttr>& list,
                                                                  XMLSize_t& count);
  // The level whose events go to the tree now (deeper than the deepest: 0).
  const Level& here() const { return levels[nesting <= kDeepestNesting ? nesting : 0]; }
  // Whether the element open now is in the tree.
  bool openBuilt() const { return nesting <= kDeepestNesting ? levels[nesting].built : !leaveOutUnread; }
  // Whether a DOCUMENT of the root that starts or ends now goes to the
  // taker.
  bool handsDocumentsOver() const;
  // Such a document is built aside, in a tree of its own that is freed
  // whole after some documents: the parse's tree keeps some bytes of each
  // element it ever held (its attribute list), which grew with the
  // documents, and releasing the elements one by one cost as much as
  // building them. The parser's own builder makes its nodes there, as it would
  // in the parse's tree: the documented hooks of a derived parser point it
  // at that tree and at the element to append to.
  void buildAside();
  // Hands over the element the parse ended, a DOCUMENT of the root (and
  // first, the root's earlier ones); the parse's tree is its own again.
  void handOver(xercesc::DOMElement* ended);
  // How many documents one tree aside holds before it is freed.
  static constexpr unsigned kDocumentsAside = 200;

  unsigned nesting = 0;
  bool tooDeep = false;
  bool leaveOutUnread = false;
  bool findingReported = false;
  bool onlyChecked = false;
  uint64_t unreadBudget = 0;
  uint64_t unreadHeld = 0;  // by the parse so far
  bool overBudget = false;
  bool anyLeftOut = false;
  uint64_t instanceLimit = 0, instances = 0;
  unsigned undeclaredInTag = 0;  // of the start tag being read
  bool tooManyAttributes = false;
  DocumentTaker* documentTaker = nullptr;
  bool handedOver = false;  // documents, in this parse
  // A tree the parse builds some of its elements in instead of its own,
  // made anew after some of them; while one is built, where the parse's
  // tree goes on.
  struct Aside {
    xercesc::DOMDocument* tree = nullptr;  // owned
    xercesc::DOMElement* root = nullptr;
    unsigned built = 0;
    xercesc::DOMDocument* backTree = nullptr;
    xercesc::DOMNode* backParent = nullptr;
  };
  // The element starting now goes to the tree aside, whose root has the
  // name, its blocks from the memory manager.
  void enterAside(Aside& aside, unsigned most, const XMLCh* rootName, xercesc::MemoryManager* memory);
  // The parse's tree is its own again (when it was not).
  void leaveAside(Aside& aside);
  void freeAside(Aside& aside);
  Aside documentsAside;
  // Not owning: the kept attributes of the element starting.
  xercesc::RefVectorOf<xercesc::XMLAttr> keptAttributes{8, false};
  const XMLCh* openNames[kDeepestNesting] = {};  // of the grammar's declarations
  Level levels[kDeepestNesting + 1];  // [0]: the document
  // The names of each open element's children past its model met so far.
  std::vector<const xercesc::XMLElementDecl*> pastNames[kDeepestNesting + 1];
  QDX_ContentModels contentModels;
  PastModelTaker* pastModelTaker = nullptr;
  uint64_t elementsStarted = 0;
  // Children past a model checked aside go to a tree of their own, freed
  // whole after kPastChildrenAside of them (as documents aside are), its
  // blocks kept for the next.
  QDX_ReusedBlocks pastAsideBlocks;
  Aside pastAside;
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
