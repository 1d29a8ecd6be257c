// The catalog library's diagnostic writers as callers see them: the writer
// types a start may install, the default writers and the debug flag bits.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

extern "C" {
// Default writers: format onto QDX_debugFile and flush; 0 or an errno value.
int QDXdebugWriter(const char* format, ...) __attribute__((format(printf, 1, 2)));
int QDXdebugWriterV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
}

namespace com_kwd_tessel_quillan_qdx {

using QDX_WriterFn = int (*)(const char* format, ...);
using QDX_WriterVFn = int (*)(const char* format, va_list args);

constexpr uint32_t QDX_D_BASIC = 0x0001;
constexpr uint32_t QDX_D_Document = 0x0002;
constexpr uint32_t QDX_D_NBI = 0x0004;
constexpr uint32_t QDX_D_EntityResolver = 0x0008;
constexpr uint32_t QDX_D_Index = 0x0010;
constexpr uint32_t QDX_D_Instance = 0x0020;
constexpr uint32_t QDX_D_Oops = 0x0040;
constexpr uint32_t QDX_D_xxxErrorHandler = 0x0080;
constexpr uint32_t QDX_D_Shelf = 0x0100;
constexpr uint32_t QDX_D_Validator = 0x0200;
constexpr uint32_t QDX_D_QDX = 0x0400;
constexpr uint32_t QDX_D_Xlate = 0x0800;
constexpr uint32_t QDX_D_parser = 0x1000;
constexpr uint32_t QDX_D_dumpDOMtree = 0x2000;
constexpr uint32_t QDX_D_XMLBase = 0x4000;
constexpr uint32_t QDX_D_msgcat = 0x8000;
constexpr uint32_t QDX_D_verbosely = 0x40000000;
constexpr uint32_t QDX_D_interactive = 0x80000000;

}  // namespace com_kwd_tessel_quillan_qdx
