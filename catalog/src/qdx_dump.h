// Formatted dumps of catalog trees and parser exceptions, written through the
// debug writer. Each returns 0 or the first non-zero result of a write.
#pragma once
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLException.hpp>

#include "qdx_xlate.h"

namespace com_kwd_tessel_quillan_qdx {

int fdumpDOMNode(const xercesc::DOMNode* node, Xlat_info_structure* cd, const char* method,
                 int line, const char* after, const char* variable, int depth,
                 const char* indent);
int fdumpDOMException(Xlat_info_structure* cd, const xercesc::DOMException* e);
int fdumpXMLException(Xlat_info_structure* cd, const xercesc::XMLException* e);

// Collects the first non-zero result of a dump's writes.
struct Writes {
  int rc = 0;
  void operator()(int r) {
    if (rc == 0 && r != 0) rc = r;
  }
};

}  // namespace com_kwd_tessel_quillan_qdx
