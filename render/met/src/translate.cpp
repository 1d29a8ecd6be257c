/*
 * Converts a picture by loading a support library and two filters from one folder and joining them
 * for a single ImportFile call. translate creates a setup in each filter, then hands the importer
 * a block with both setups, the progress callback and the exporter's dd_entry. The importer drives
 * the rest: it reaches the exporter through that pointer, and stop requests travel through the
 * status record.
 */
#include "translate.h"

#include <cstring>
#include <memory>

#include "dl/dynlib.h"
#include "vmkmet/filter_abi.h"

namespace vmkmet {

namespace {

// Options of a translation: no status dialog, no message box, no escape 81.
struct TranslateOptions {
  uint16_t size = 36;
  void* ownerWindow = nullptr;
  uint32_t field20 = 0;
  uint32_t field24 = 0;
};

template <typename Fn>
Fn lookup(const lldl::Library& lib, const char* name) {
  return lib.function<Fn>(name);
}

}  // namespace

std::string importFilterName(int type) {
  switch (type) {
    case 1: return "immet2.flt";
    case 2: return "imgdf2.flt";
    case 4: return "imwmf2.flt";
    default: return {};
  }
}

std::string exportFilterName(int type) {
  switch (type) {
    case 3: return "ebgif2.flt";
    case 4: return "emwmf2.flt";
    default: return {};
  }
}

// The answers depend on stopFlag, which types 2 and 3 set and a type 0 call with kind 0 clears.
// For example, type 2 answers 1, a following type 1 answers 1, type 0 kind 0 then answers 1 once,
// and the next such call answers 0.
int32_t progressCallback(void* statusHandle, int32_t type, int32_t kind, intptr_t v1, intptr_t v2,
                         intptr_t /*v3*/, intptr_t /*v4*/) {
  if (!statusHandle) return 0;
  auto* status = static_cast<VmkFilterStatus*>(statusHandle);
  switch (type) {
    case 0:  // progress
      if (kind == 0) {
        if (!status->stopFlag) return 0;
        status->stopFlag = 0;
        return 1;
      }
      // Kinds -1 and -2 alone overwrite the two values: after -1 with 11 and 12, a -7 call changes
      // lastKind but leaves 11 and 12.
      if (kind == -8 || kind == -7 || kind == -4 || kind == -3 || kind == -2 || kind == -1) {
        status->lastKind = kind;
        if (kind == -2 || kind == -1) {
          status->progressValue1 = v1;
          status->progressValue2 = v2;
        }
      }
      return 0;
    case 2:  // question: the answer is no
    case 3:  // failure notice: stop
      if (status->stopFlag) return status->stopFlag;
      status->stopFlag = 1;
      return 1;
    default:  // notices and anything else
      return status->stopFlag;
  }
}

int translate(const std::string& systemDir, const std::string& in, const std::string& out, int importType,
              int exportType) {
  // back() below is undefined on an empty string.
  if (systemDir.empty()) return -1;
  // A type without a filter leaves the bare folder, which cannot be loaded.
  const std::string folder = systemDir.back() == '/' ? systemDir : systemDir + "/";
  const std::string importPath = folder + importFilterName(importType);
  const std::string exportPath = folder + exportFilterName(exportType);

  lldl::Library support;
  if (!support.open(folder + kSupportLibrary)) return -1;
  lldl::Library importer, exporter;
  if (!importer.open(importPath) || !exporter.open(exportPath)) return -1;

  auto importCreate = lookup<VmkCreateSetupFn>(importer, "CreateSetup");
  auto exportCreate = lookup<VmkCreateSetupFn>(exporter, "CreateSetup");
  // A missing CreateSetup counts as setup 0, which skips the conversion and leaves result at -1.
  const intptr_t importSetup = importCreate ? importCreate(0, 0, 0, 0) : 0;
  const intptr_t exportSetup = exportCreate ? exportCreate(0, 0, 0, 0) : 0;

  int result = -1;
  if (importSetup != 0 && exportSetup != 0) {
    const TranslateOptions options;
    VmkImportCallbacks callbacks;
    VmkImportBlock block;
    std::memset(&callbacks, 0, sizeof callbacks);
    std::memset(&block, 0, sizeof block);
    if (auto version = lookup<VmkGetFilterVersionFn>(importer, "IMSGetFilterVersion")) version();

    auto status = std::make_unique<VmkFilterStatus>();
    std::memset(status.get(), 0, sizeof(VmkFilterStatus));
    uint32_t zeroed[3] = {0, 0, 0};
    callbacks.statusHandle = status.get();
    callbacks.progress = progressCallback;
    callbacks.optionField20 = options.field20;
    block.importSetup = importSetup;
    block.exportSetup = exportSetup;
    block.zeroed1 = &zeroed[0];
    block.zeroed2 = &zeroed[1];
    block.zeroed3 = &zeroed[2];
    block.callbacks = &callbacks;
    block.optionField24 = options.field24;

    void* supportHandle = support.handle();
    if (auto escape = lookup<VmkEscapeSetupFn>(importer, "EscapeSetup"))
      escape(importSetup, VMK_ESCAPE_SUPPORT_LIBRARY, 4, &supportHandle, 0, 0);

    auto importFile = lookup<VmkImportFileFn>(importer, "ImportFile");
    // Set after block took the address of callbacks; the importer still sees it because block
    // holds a pointer, not a copy.
    callbacks.ddEntry = lookup<VmkDdEntryFn>(exporter, "dd_entry");
    if (!importFile || !callbacks.ddEntry) {
      result = 1;
    } else {
      uint32_t fileZeroed = 0;
      // The target path comes before the source path, the reverse of this function's own
      // parameters.
      result = importFile(0, &fileZeroed, out.c_str(), in.c_str(), &block);
    }
  }

  // Reached with setups of 0 too. Both setups are destroyed while their filters are still loaded,
  // and the support library closes last.
  if (auto destroy = lookup<VmkDestroySetupFn>(importer, "DestroySetup")) destroy(importSetup);
  if (auto destroy = lookup<VmkDestroySetupFn>(exporter, "DestroySetup")) destroy(exportSetup);
  importer.close();
  exporter.close();
  support.close();
  return result;
}

}  // namespace vmkmet
