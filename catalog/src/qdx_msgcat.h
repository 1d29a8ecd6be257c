// Reader of the binary message catalog "QDX.msgcat" (set and message numbers).
#pragma once
#include <cstdint>

namespace com_kwd_tessel_quillan_qdx {

struct QDX__nl_catd_s;
using QDX__nl_catd = QDX__nl_catd_s*;
// The descriptor value of a failed open (all bits set).
#define QDX_CATD_ERR (reinterpret_cast<com_kwd_tessel_quillan_qdx::QDX__nl_catd>(~std::uintptr_t(0)))

constexpr uint32_t QDX_CAT_MAGIC = 0x968;
constexpr int QDX_NL_SETMAX = 32767;
constexpr int32_t QDX_NL_MSGMAX = 2147483647;
constexpr int QDX_NL_TEXTMAX = 32767;
constexpr int QDX_CAT_ENOTFOUND = 1139;  // set or message not in the catalog
constexpr int QDX_CAT_PATHMAX = 260;

QDX__nl_catd QDX__catopen(const char* name, int oflag);
const char* QDX__catgets(QDX__nl_catd catd, int setNumber, int32_t msgNumber, const char* defaultText);
int QDX__catclose(QDX__nl_catd catd);

// Internal wrapper: a cell holding the descriptor; the caller tests errno.
QDX__nl_catd* QDX_catopen(const char* name, int oflag);

}  // namespace com_kwd_tessel_quillan_qdx

extern "C" {
const char* QDX_catgets(void* cell, int setNumber, int32_t msgNumber, const char* defaultText);
int QDX_catclose(void* cell);
}
