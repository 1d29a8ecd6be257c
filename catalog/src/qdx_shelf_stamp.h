// The read stamp a shelf keeps of its catalog file. The public header holds
// it as bytes, so that callers need not see the platform's file layer.
#pragma once
#include <new>
#include <type_traits>

#include "fs/sharedfile.h"
#include "qdx_shelf.h"

namespace com_kwd_tessel_quillan_qdx {

struct QDX_ShelfStamp {
  static_assert(sizeof(llfs::ReadStamp) <= sizeof(QDX_Shelf::readStampSpace),
                "QDX_Shelf::readStampSpace must grow with llfs::ReadStamp");
  static_assert(alignof(llfs::ReadStamp) <= alignof(std::max_align_t));
  // Never destroyed: the shelf's bytes go with it.
  static_assert(std::is_trivially_destructible_v<llfs::ReadStamp>);

  // A new stamp in the shelf's bytes, for ReadStamp::take to fill.
  static llfs::ReadStamp& fresh(QDX_Shelf& shelf) { return *new (shelf.readStampSpace) llfs::ReadStamp; }
  // The stamp last made; only while readStampTaken.
  static const llfs::ReadStamp& taken(const QDX_Shelf& shelf) {
    return *std::launder(reinterpret_cast<const llfs::ReadStamp*>(shelf.readStampSpace));
  }
};

}  // namespace com_kwd_tessel_quillan_qdx
