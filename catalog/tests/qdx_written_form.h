// The written form of a catalog tree, as Xerces' own writer gives it; the
// tree tests and the tree fuzz target compare trees by it.
#pragma once
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>

#include <string>

namespace qdxtest {

// "<refused>" when the writer refuses the tree.
inline std::string writtenForm(xercesc::DOMDocument* doc) {
  using namespace xercesc;
  DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
  DOMLSSerializer* writer = impl->createLSSerializer();
  DOMLSOutput* out = impl->createLSOutput();
  MemBufFormatTarget target;
  out->setByteStream(&target);
  std::string bytes;
  try {
    writer->write(doc, out);
    bytes.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
  } catch (const DOMException&) {
    bytes = "<refused>";
  }
  out->release();
  writer->release();
  return bytes;
}

}  // namespace qdxtest
