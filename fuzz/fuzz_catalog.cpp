// A catalog from outside, through the catalog library's binding: opened for
// reading and for update, every getter of the shelf, its documents and
// instances, lookups by name; error chains walked, dumped and freed.
#include "fuzz_support.h"
#include "qdx_binding.h"

namespace {

using namespace qdx_binding;

std::string catalogPath;
// Running total of the returned strings' lengths; nothing tests it, it just gives each result a
// use.
size_t sink = 0;

// Stops after 100 links, so a chain that loops back on itself still ends. The nodes are borrowed
// from the caught exception and must not be kept past its handler.
void walkChain(const QDOopsException& e) {
  int n = 0;
  for (const QDOopsException* p = &e; p && n < 100; p = p->nextQDOopsException.get(), ++n) {
    sink += p->message.size() + p->badData.size() + p->URI.size();
    NBI_QDX_Oops_fdump(*p);
  }
}

// A throw abandons the rest of f, so calls that should run independently each need their own
// guarded(). Other exception types pass through and end the run.
template <class F>
void guarded(F&& f) {
  try {
    f();
  } catch (const QDOopsException& e) {
    walkChain(e);
  }
}

void readInstance(InstanceHandle i) {
  for (auto get : {NBI_QDX_Instance_getType, NBI_QDX_Instance_getCommonName, NBI_QDX_Instance_getGenericPrograms,
                   NBI_QDX_Instance_getSpecificProgramCommand, NBI_QDX_Instance_getName, NBI_QDX_Instance_getTitle,
                   NBI_QDX_Instance_getVersion, NBI_QDX_Instance_getURI, NBI_QDX_Instance_getSubject,
                   NBI_QDX_Instance_getKeywords, NBI_QDX_Instance_getAuthor, NBI_QDX_Instance_getUpdateTimestamp,
                   NBI_QDX_Instance_getExpirationTimestamp, NBI_QDX_Instance_getUpdateComment})
    guarded([&] { sink += get(i).size(); });
}

void readShelf(ShelfHandle s) {
  for (auto get : {NBI_QDX_Shelf_getName, NBI_QDX_Shelf_getTitle, NBI_QDX_Shelf_getAuthor,
                   NBI_QDX_Shelf_getUpdateTimestamp, NBI_QDX_Shelf_getExpirationTimestamp,
                   NBI_QDX_Shelf_getUpdateComment, NBI_QDX_Shelf_getDTDLocation, NBI_QDX_Shelf_getFileID,
                   NBI_QDX_Shelf_getIndexName, NBI_QDX_Shelf_getIndexDictionaryName, NBI_QDX_Shelf_getIndexURI,
                   NBI_QDX_Shelf_getIndexUpdateTimestamp, NBI_QDX_Shelf_getIndexUpdateComment})
    guarded([&] { sink += get(s).size(); });
  for (const char* type : {"application/x-boo", "application/pdf", "text/html"}) {
    guarded([&] { sink += NBI_QDX_Shelf_getCommonNameByMimeType(s, type).size(); });
    guarded([&] { sink += NBI_QDX_Shelf_getGenericProgramByMimeType(s, type).size(); });
    guarded([&] { sink += NBI_QDX_Shelf_getSpecificProgramCommand(s, type).size(); });
  }
  guarded([&] { sink += NBI_QDX_Shelf_getMimeTypeForCommonName(s, "Book").size(); });
  int docs = 0;
  // A throw while stepping through documents or instances ends the whole walk, but one from an
  // instance's getter is caught inside readInstance and costs just that value.
  guarded([&] {
    // The caps, 2000 documents and 100 instances for each, bound the time spent on one input.
    for (DocumentHandle d = NBI_QDX_Shelf_getFirstDocument(s); d && docs < 2000;
         d = NBI_QDX_Shelf_getNextDocument(s), ++docs) {
      sink += NBI_QDX_Document_getDocumentID(d).size();
      int n = 0;
      for (InstanceHandle i = NBI_QDX_Document_getFirstInstance(d); i && n < 100;
           i = NBI_QDX_Document_getNextInstance(d), ++n)
        readInstance(i);
      // Guarded apart from the walk, so a failed lookup by type doesn't skip the remaining
      // documents.
      guarded([&] {
        if (InstanceHandle i = NBI_QDX_Document_getInstance(d, "application/x-boo")) readInstance(i);
      });
    }
  });
  guarded([&] { NBI_QDX_Shelf_getDocument(s, "GARDEN-1"); });
}

// If the constructor throws, s stays empty and nothing more runs. If opening fails or throws,
// opened stays false, so reading is skipped but the shelf is still destroyed.
void openAndRead(bool update) {
  ShelfHandle s;
  guarded([&] { s = NBI_QDX_Shelf_Constructor(catalogPath); });
  if (!s) return;
  bool opened = false;
  guarded([&] { opened = update ? NBI_QDX_Shelf_openUpdate(s) : NBI_QDX_Shelf_openRead(s); });
  if (opened) readShelf(s);
  guarded([&] { NBI_QDX_Shelf_Destructor(s); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  NBI_QDX_Shelf_initializeQDX(llfuzz::sysDir(), "UTF-8");
  catalogPath = llfuzz::scratchDir() + "FUZZ.QDX";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  llfuzz::writeInput(catalogPath, data, size);
  // The size picks the mode, so an input replays the same way: 4097 bytes open for update, 4096 or
  // none for reading.
  openAndRead(size % 2 == 1);
  return 0;
}
