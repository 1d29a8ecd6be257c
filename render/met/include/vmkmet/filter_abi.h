/* The calling forms between vmkmet and the outside graphics filters: the
   blocks vmkmet builds for an import and the signatures of the exports it
   looks up by name. A filter put in place of the outside ones implements
   these. Addresses are native pointers; other fields keep their widths. */
#ifndef VMKMET_FILTER_ABI_H
#define VMKMET_FILTER_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Progress callback: status handle, type, kind and four further values;
   0 to go on, non-zero to stop. Types: 0 progress, 1 notice, 2 question,
   3 failure notice. */
typedef int32_t (*VmkProgressFn)(void* status, int32_t type, int32_t kind, intptr_t v1, intptr_t v2,
                                 intptr_t v3, intptr_t v4);

/* The export filter's element entry, which the import filter calls; its
   arguments are a matter between the two filters. */
typedef intptr_t (*VmkDdEntryFn)(intptr_t a, intptr_t b, intptr_t c, intptr_t d);

/* Callback block of an import (zeroed, then filled). */
typedef struct VmkImportCallbacks {
  uint32_t reserved0;
  void* statusHandle;        /* the status record */
  VmkProgressFn progress;    /* vmkmet's progress callback */
  VmkDdEntryFn ddEntry;      /* the export filter's dd_entry */
  uint32_t reserved16[8];
  uint32_t optionField20;    /* from the translation options: 0 */
  uint32_t reserved52[2];
} VmkImportCallbacks;

/* Import block (zeroed, then filled). */
typedef struct VmkImportBlock {
  uint32_t reserved0;
  intptr_t importSetup;
  intptr_t exportSetup;
  uint32_t* zeroed1;         /* three 32-bit values, 0 on entry */
  uint32_t* zeroed2;
  uint32_t* zeroed3;
  VmkImportCallbacks* callbacks;
  uint32_t optionField24;    /* from the translation options: 0 */
  uint32_t reserved32;
} VmkImportBlock;

/* Status record behind the status handle: zero-filled when created. */
typedef struct VmkFilterStatus {
  void* ownerWindow;
  void* instance;
  void* dialogWindow;
  int32_t lastKind;          /* progress bookkeeping */
  intptr_t progressValue1;
  intptr_t progressValue2;
  int32_t stopFlag;
  int32_t showFlag;
} VmkFilterStatus;

/* Exports looked up by name. */
typedef intptr_t (*VmkCreateSetupFn)(intptr_t, intptr_t, intptr_t, intptr_t);     /* "CreateSetup" */
typedef int32_t (*VmkGetFilterVersionFn)(void);                                   /* "IMSGetFilterVersion" */
typedef int32_t (*VmkEscapeSetupFn)(intptr_t setup, int32_t code, int32_t size, void* data, intptr_t,
                                    intptr_t);                                    /* "EscapeSetup" */
typedef int32_t (*VmkImportFileFn)(intptr_t, uint32_t* zeroed, const char* outPath, const char* inPath,
                                   VmkImportBlock* block);                        /* "ImportFile" */
typedef int32_t (*VmkDestroySetupFn)(intptr_t setup);                             /* "DestroySetup" */

/* The escape code sent to the import filter with a pointer to the support
   library's handle. */
#define VMK_ESCAPE_SUPPORT_LIBRARY 82

#ifdef __cplusplus
}
#endif

#endif
