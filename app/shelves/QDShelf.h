// Application classes over the catalog library's façade: one catalog file
// (QDShelf), one of its documents (QDDocument), one instance of a document
// (QDInstance). Documents and instances are views that destroy nothing; a
// QDShelf owns its library shelf and everything the library made for it.
// Library errors arrive as a thrown QDOopsException chain.
#pragma once

#include <qdx_binding.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

using QDOopsException = qdx_binding::QDOopsException;

// The text shown in message boxes for an error chain: the element, then
// "Continuing OOPS" and the next element, down the chain.
std::string QDOopsToString(const QDOopsException& e);
// Writes the library's dump of the one element to its debug output.
void QDOopsDump(const QDOopsException& e);
// The user's words for a chain that only refused a change whose remedy is
// to repeat it: another program changed the catalog since it was read here
// (code 46) or held it past the lock bound (code 48). "" for any other
// chain, which tells of a fault.
std::string QDOopsRetryText(const QDOopsException& e);
// The system's reason for a chain that a file's read or write failed (no
// space, no permission, an input/output error), from its first element
// that carries one; "" for a chain that tells of something else.
std::string QDOopsSystemReason(const QDOopsException& e);

class QDInstance {
 public:
  // A null handle is refused with std::invalid_argument.
  explicit QDInstance(qdx_binding::InstanceHandle handle);
  virtual ~QDInstance() = default;

  virtual std::string getType() const;
  virtual std::string getName() const;
  virtual std::string getTitle() const;
  virtual std::string getVersion() const;
  virtual std::string getURI() const;
  virtual std::string getUpdateTimestamp() const;
  virtual std::string getUpdateComment() const;
  virtual std::string getExpirationTimestamp() const;
  virtual std::string getSubject() const;
  virtual std::string getKeywords() const;
  virtual std::string getAuthor() const;
  virtual std::string getCommonName() const;
  virtual std::string getGenericPrograms() const;
  virtual std::string getSpecificProgramCommand() const;
  // Type, name, title, stamps, author, keywords, subject, comment and URI at once.
  virtual qdx_binding::InstanceValues getValues() const;
  virtual void setName(const std::string& value);
  virtual void setTitle(const std::string& value);
  virtual void setVersion(const std::string& value);
  virtual void setURI(const std::string& value);
  virtual void setUpdateTimestamp(const std::string& value);
  virtual void setUpdateComment(const std::string& value);
  virtual void setExpirationTimestamp(const std::string& value);
  virtual void setSubject(const std::string& value);
  virtual void setKeywords(const std::string& value);
  virtual void setAuthor(const std::string& value);

 private:
  friend class QDDocument;
  qdx_binding::InstanceHandle getNativePointer() const { return theNativeQDXInstancePointer; }
  qdx_binding::InstanceHandle theNativeQDXInstancePointer;
};

class QDDocument {
 public:
  // A null handle is refused with std::invalid_argument.
  explicit QDDocument(qdx_binding::DocumentHandle handle);
  virtual ~QDDocument() = default;

  virtual qdx_binding::DocumentHandle getNativePointer() const { return theNativeQDXDocumentPointer; }
  virtual std::string getID() const;
  virtual std::unique_ptr<QDInstance> getFirstInstance();
  virtual std::unique_ptr<QDInstance> getNextInstance();
  virtual std::unique_ptr<QDInstance> getInstanceByMimeType(const std::string& mimeType);
  // The instance belongs to the document's shelf but is not yet attached.
  virtual std::unique_ptr<QDInstance> createDocumentInstance(const std::string& mimeType, const std::string& name,
                                                             const std::string& title,
                                                             const std::string& updateTimestamp);
  virtual void appendInstance(const QDInstance* instance);
  // True when the instance was the document's last: the document is gone
  // with it and this view must not be used again.
  virtual bool deleteInstance(const QDInstance* instance);

 private:
  qdx_binding::DocumentHandle theNativeQDXDocumentPointer;
};

class QDShelf {
 public:
  static constexpr int64_t DEBUG_BASIC = 0x1, DEBUG_DOCUMENT = 0x2, DEBUG_NBI = 0x4, DEBUG_ENTITYRESOLVER = 0x8,
                           DEBUG_INDEX = 0x10, DEBUG_INSTANCE = 0x20, DEBUG_OOPS = 0x40,
                           DEBUG_XXX_ERRORHANDLER = 0x80, DEBUG_SHELF = 0x100, DEBUG_VALIDATOR = 0x200,
                           DEBUG_QDX = 0x400, DEBUG_XLATE = 0x800, DEBUG_PARSER = 0x1000,
                           DEBUG_DUMP_DOM_TREE = 0x2000, DEBUG_XML_BASE = 0x4000, DEBUG_VERBOSELY = 0x40000000;

  // Starting and stopping the library for the process.
  static void initialize(const std::string& dtdDirectory, const std::string& codePage,
                         const std::string& debugFileName, int64_t debugFlags);
  static void initialize(const std::string& dtdDirectory, const std::string& codePage,
                         const std::string& debugFileName);
  static void initialize(const std::string& dtdDirectory, const std::string& codePage);
  static void terminate();

  // Value checks: null when acceptable, else the finding (context as its
  // doneTo, the value as its badData). They never throw.
  static std::unique_ptr<QDOopsException> validateDocumentID(const std::string& value, const std::string& context);
  static std::unique_ptr<QDOopsException> validatePortableFilename(const std::string& value,
                                                                   const std::string& context);
  static std::unique_ptr<QDOopsException> validateTimestamp(const std::string& value, const std::string& context);
  static std::unique_ptr<QDOopsException> validateTitle(const std::string& value, const std::string& context);

  explicit QDShelf(const std::string& fileID);
  QDShelf(const std::string& fileID, const std::string& codePage);
  virtual ~QDShelf();
  QDShelf(const QDShelf&) = delete;
  QDShelf& operator=(const QDShelf&) = delete;

  // Destroys the library shelf with its documents and instances.
  virtual void finalize();

  // An information-only chain (severity below 0, say code 26 when the local
  // DTD could not be read) is thrown too although the shelf is open.
  virtual bool openRead();
  // openRead for a reader that takes at most maxInstances instances in all:
  // past them the parse stops, and the header, index and processing
  // entries are read, no document. False then (pastInstanceLimit tells it
  // also after an information-only chain).
  virtual bool openReadAtMost(uint64_t maxInstances);
  virtual bool pastInstanceLimit() const;
  virtual bool openUpdate();
  virtual bool create(const std::string& name, const std::string& title);
  virtual bool commitChanges();

  virtual std::string getFileID() const;
  virtual std::string getDTDLocation() const;
  virtual std::string getName() const;
  virtual std::string getTitle() const;
  virtual std::string getAuthor() const;
  virtual std::string getUpdateTimestamp() const;
  virtual std::string getUpdateComment() const;
  virtual std::string getExpirationTimestamp() const;
  virtual void setTitle(const std::string& value);
  virtual void setAuthor(const std::string& value);
  virtual void setUpdateTimestamp(const std::string& value);
  virtual void setUpdateComment(const std::string& value);
  virtual void setExpirationTimestamp(const std::string& value);

  virtual std::string getIndexName() const;
  virtual std::string getIndexDictionaryName() const;
  virtual std::string getIndexURI() const;
  virtual std::string getIndexUpdateTimestamp() const;
  virtual std::string getIndexUpdateComment() const;
  virtual void setIndexName(const std::string& value);
  virtual void setIndexDictionaryName(const std::string& value);
  virtual void setIndexURI(const std::string& value);
  virtual void setIndexUpdateTimestamp(const std::string& value);
  // The URI and comment go in only when both are given.
  virtual void createIndex(const std::string& name, const std::string& lexis, const std::string& updateTimestamp,
                           const std::optional<std::string>& uri, const std::optional<std::string>& updateComment);
  virtual void createIndex(const std::string& name, const std::string& lexis, const std::string& updateTimestamp);
  virtual void deleteIndex();

  // The program values go in when either is given.
  virtual void createDOP(const std::string& mimeType, const std::string& commonName,
                         const std::optional<std::string>& genericPrograms,
                         const std::optional<std::string>& specificProgramCommand);
  virtual void createDOP(const std::string& mimeType, const std::string& commonName);
  virtual void deleteDOP(const std::string& mimeType);
  virtual void setDOPCommonName(const std::string& mimeType, const std::string& value);
  virtual void setGenericPrograms(const std::string& mimeType, const std::string& value);
  virtual void setSpecificProgramCommand(const std::string& mimeType, const std::string& value);
  virtual std::string getCommonNameByMimeType(const std::string& mimeType) const;
  virtual std::string getGenericProgramByMimeType(const std::string& mimeType) const;
  virtual std::string getSpecificProgramCommand(const std::string& mimeType) const;
  // Throws code 14 when no entry has the common name.
  virtual std::string getMimeTypeForCommonName(const std::string& commonName) const;

  // Not yet in the shelf's chain until appended or inserted.
  virtual std::unique_ptr<QDDocument> createDocument(const std::string& documentID);
  virtual void appendDocument(const QDDocument* document);
  virtual void prependDocument(const QDDocument* document);
  virtual void insertDocumentAfter(qdx_binding::DocumentHandle document, qdx_binding::DocumentHandle after);
  virtual std::unique_ptr<QDDocument> getFirstDocument();
  virtual std::unique_ptr<QDDocument> getNextDocument();
  // The first document with the ID; repeated calls step through duplicates.
  virtual std::unique_ptr<QDDocument> getNextDocument(const std::string& documentID);
  // Every instance's values with its document's ID, in the catalog's order,
  // as the document and instance walks would read them.
  virtual qdx_binding::ShelfInstanceValues getInstanceValues();

  qdx_binding::ShelfHandle nativeHandle() const { return theNativeQDXShelfPointer; }

 protected:
  // Not for the application: the binding classes only.
  virtual void setIndexUpdateComment(const std::string& value);

 private:
  qdx_binding::ShelfHandle theNativeQDXShelfPointer;
};
