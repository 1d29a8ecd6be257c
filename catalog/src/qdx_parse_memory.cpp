#include "qdx_parse_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace com_kwd_tessel_quillan_qdx {

namespace {
// Each block starts with its size, so that a release can be counted; the
// header keeps the block aligned for any type.
constexpr size_t kHeader = alignof(std::max_align_t);
}  // namespace

QDX_ParseMemory& QDX_ParseMemory::instance() {
  static QDX_ParseMemory* memory = new QDX_ParseMemory;
  return *memory;
}

uint64_t QDX_ParseMemory::limitFor(uint64_t fileBytes) {
  return fileBytes > kFloor / kPerFileByte ? fileBytes * kPerFileByte : kFloor;
}

void QDX_ParseMemory::startParse(uint64_t catalogBytes) {
  base_ = held();
  files_ = catalogBytes;
  refused_ = false;
  peak_ = 0;
  bounded_ = true;
}

void QDX_ParseMemory::addFile(uint64_t bytes) { files_ += bytes; }

bool QDX_ParseMemory::endParse() {
  bounded_ = false;
  return refused_;
}

void* QDX_ParseMemory::allocate(XMLSize_t size) {
  const uint64_t now = held();
  if (bounded_ && (size > limitFor(files_) || now + size > base_ + limitFor(files_))) {
    refused_ = true;
    throw xercesc::OutOfMemoryException();
  }
  if (size > SIZE_MAX - kHeader) throw xercesc::OutOfMemoryException();
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) throw xercesc::OutOfMemoryException();
  *reinterpret_cast<size_t*>(block) = size;
  const uint64_t after = held_.fetch_add(size, std::memory_order_relaxed) + size;
  if (bounded_ && after > base_ && after - base_ > peak_) peak_ = after - base_;
  return block + kHeader;
}

void QDX_ParseMemory::deallocate(void* p) {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  held_.fetch_sub(*reinterpret_cast<size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

xercesc::MemoryManager* QDX_ParseMemory::getExceptionMemoryManager() {
  return xercesc::XMLPlatformUtils::fgMemoryManager;
}

}  // namespace com_kwd_tessel_quillan_qdx
