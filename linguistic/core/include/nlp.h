/* The request block and the exports of the linguistic library
 * (libyvdnl27w.so). Every request travels in one caller-owned NlpRequest:
 * zero it before the first call (code 512), then reuse it for the session. */
#ifndef NLP_H
#define NLP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One word of a word list (16 bytes). */
typedef struct NlpWordEntry {
  const char* word;    /* the word's bytes in the caller's code page, not NUL-terminated */
  uint16_t length;     /* bytes of the word */
  uint16_t result;     /* per-word result: a return code */
  uint8_t processed;   /* 1 once the word service handled the entry */
  uint8_t joining;     /* 0x80 continues in the next entry, 0x40 break point, 0x20 hyphen,
                          0x10 no pending article, 0x08 join without mark, 0x01 starts shifted */
  uint8_t following;   /* the character that followed the word in the caller's text */
  uint8_t resultByte;  /* code 1: 0x01/0x02 article agreement; code 26: word class */
} NlpWordEntry;

#pragma pack(push, 1)
/* Result of code 9, at the start of the data buffer (10 bytes). */
typedef struct NlpDictInfo {
  uint8_t number;      /* dictionary number 1-20 */
  uint8_t kind;
  uint8_t subKind;
  uint8_t version;
  uint16_t languageId;
  uint32_t pathSlot;   /* the slot whose stored path this is (the number again) */
} NlpDictInfo;

/* One entry of the built-in table of dictionary files (19 bytes). */
typedef struct NlpDictFile {
  char name[16];       /* file name, NUL-padded */
  uint16_t languageId;
  uint8_t kind;
} NlpDictFile;
#pragma pack(pop)

/* A user-dictionary entry's fields (code 13 input per word, code 24
 * result at the start of the data buffer); a length of 0 means the field is
 * absent. Texts are in the session's code page, data as given. */
typedef struct NlpEntryDesc {
  uint16_t abbreviation;   /* 1: an abbreviation that may end a sentence */
  uint16_t spellingLength;
  const uint8_t* spelling; /* the word with hyphenation marks */
  uint16_t formsLength;
  const uint8_t* forms;
  uint16_t firstListLength;
  const uint8_t* firstList;
  uint16_t secondListLength;
  const uint8_t* secondList;
  uint16_t dataLength;
  const uint8_t* data;
} NlpEntryDesc;

/* The request block. Scalar fields keep their widths; the fields that held
 * 32-bit addresses are native pointers. */
typedef struct NlpRequest {
  uint8_t reserved0[8];
  const void* textInput;            /* unused: codes 768/769 take their text at wordList */
  uint8_t reserved12[12];
  const void* genFilter;            /* code 18 */
  NlpWordEntry* wordList;          /* codes 768/769: the text pieces */
  void* tokenOut1;                 /* codes 257-259, 768/769: entry where the text resumes */
  void* editOriginal;               /* code 20 */
  const char* secondWord;           /* codes 17, 18 */
  const char* dictName;             /* codes 9, 11, 23: NUL-terminated */
  const NlpDictFile* dictFileTable; /* out of 512 */
  void* tokenOut2;                  /* codes 257-259, 768/769: text position in that entry */
  void* dataBuffer;
  void* editResult;                 /* code 20 */
  uint8_t reserved64[4];
  uint32_t tokenRef;
  uint32_t itemCount;
  uint32_t tokenInput;
  uint16_t handle;
  int16_t tokenHandle;
  uint32_t dataLength;
  uint32_t bytesUsed;
  uint32_t errorLine;
  uint8_t reserved96[4];
  uint16_t querySlotCount;
  int16_t saveOption1;
  int16_t saveOption2;
  int16_t saveLanguage;
  uint16_t expandOption;
  uint8_t reserved110[2];
  uint16_t serviceLimit;
  int16_t addOption;
  uint16_t slotCount;
  uint16_t aidOption;
  uint16_t wordCount;
  uint16_t functionCode;
  uint8_t reserved124[2];
  uint16_t languageId;
  uint16_t genSlot;
  uint16_t genClass;
  uint16_t ccsid;
  int16_t serviceOption;
  uint16_t returnCode;
  uint16_t continueFlag;
  uint16_t textVerifyCount; /* codes 768/769: verification dictionaries at slotList[20..39] */
  uint16_t analysisOption;
  uint16_t entryMark;
  uint8_t reserved146[6];
  uint16_t suggestionDistances[20];
  uint8_t openOption;
  uint8_t serviceFlag1;
  uint8_t verifyOption1;   /* code 1: article agreement */
  uint8_t aidFlag1;
  uint8_t aidFlag2;
  uint8_t moreData;
  uint8_t decomposeOption;
  uint8_t queryOption;
  uint8_t reserved200[5];
  uint8_t textFlag205;     /* 768/769: add the rewritten word (16445) */
  uint8_t textFlag206;     /* 768/769: category mask 0-4 (0-5 for Japanese) */
  uint8_t serviceFlag2;
  uint8_t reserved208;
  uint8_t morphOption;     /* 768/769: verification only (look words up by base form) */
  uint8_t textFlag210;     /* 768: a boundary result (16395) for every sentence mark */
  uint8_t verifyOption2;   /* code 1: verify spelling */
  uint8_t textFlag212;     /* 768/769: check words against the verification dictionaries first */
  uint8_t analysisFlag;
  uint8_t textFlag214;     /* 769: attach analyses (16396) */
  uint8_t verifyOption3;   /* code 1: continue the article state */
  uint8_t textFlag216;     /* 768/769: decompose unknown words */
  uint8_t textFlag217;     /* 769: attach generated words (16388) */
  uint8_t textFlag218;     /* 768/769: attach word forms (16390) */
  uint8_t reserved219;
  uint8_t slotList[40];    /* codes 768/769: main slots in [0..19], verification slots in [20..39] */
  const uint8_t* querySlotList;
  uint8_t reserved264[16];
  uint8_t aidFlag3;
  uint8_t answerSlot;
  uint8_t listMode;        /* 0: text to tokenize; 1: a word list */
  uint8_t dictFileCount;
  uint8_t genTag[7];
  uint8_t genCategory;
  uint8_t reserved292;
  uint8_t analysisLimit;
  uint8_t reserved294;
  char errorModule[9];
  uint8_t normalizeOption; /* 768/769: 1 normalises the result texts */
  uint8_t reserved305[3];
  /* Code 13: the fields of each word entry (parallel to wordList; the list
   * or an element may be null for words without fields). */
  const NlpEntryDesc* const* entryFields;
} NlpRequest;

/* Function codes. */
enum {
  NLP_VERIFY = 1, NLP_SPELL_AID = 2, NLP_HYPHENATE = 3, NLP_REJOIN = 4, NLP_ANALYSE = 5,
  NLP_DECOMPOSE = 8, NLP_OPEN_DICT = 9, NLP_CLOSE_DICT = 10, NLP_CREATE_USER_DICT = 11, NLP_ADD_WORDS = 13,
  NLP_APPLY_EDITS = 20, NLP_DELETE_WORDS = 21, NLP_LIST_WORDS = 22, NLP_SAVE_DICT = 23, NLP_QUERY_WORD = 24,
  NLP_OPEN_SESSION = 512, NLP_TEXT_PROCESS = 768, NLP_TEXT_PROCESS_WEIGHTED = 769,
  NLP_CLOSE_SESSION = 513, NLP_SPELL_AID_ONE = 1024
};

/* Codes 768/769 answer with result tokens in dataBuffer, the first at
 * tokenHandle. A result's first property is 16389 (a word) or 16395 (a
 * boundary); further properties 16390 (form), 16388 (generated word), 16396
 * (analysis), 16445 (rewritten word). Every property value, and every
 * record's u32 text field, is a byte offset into dataBuffer. Records,
 * little-endian: 16389 {u32 text, u32 count, u8 flags, u8 categories,
 * u8 length, u8 weight}; 16390, 16396 {u32 text, u8 categories, u8 length,
 * u8 weight}; 16388, 16445 {u32 text, u8 length, u8 weight}; 16395 {u32}. */

/* Return codes the callers test most. */
enum {
  NLP_RC_OK = 73, NLP_RC_NOT_FOUND = 87, NLP_RC_BAD_HANDLE = 28, NLP_RC_UNKNOWN_CODE = 19,
  NLP_RC_UNKNOWN_CCSID = 109, NLP_RC_INTERNAL = 86
};

void NlpEntry(NlpRequest* request);
int NlpRegisterCodePage(uint16_t handle, uint32_t ccsid, const uint16_t* table);
int NlpMixedMode(uint16_t handle, uint32_t value);
int NlpSetDictDef(uint16_t handle, const char* const* extensions);
int NlpSetSearchPath(uint16_t handle, const char* path);
int NlpQrySearchPath(uint16_t handle, const char** path);
int YvdSearchPath(const char* path, const char* name, char* buffer, uint32_t length);
int NlpFindDicts(uint16_t handle, int mode, char* buffer, uint32_t length, uint32_t* used,
                 uint32_t* count);

/* Token accessors. Token and property handles are 16-bit offsets into the
 * session's token arenas (even: the request's data buffer). All return a
 * return code: 73, 28 bad session, 35 no such token, 45 end of the list,
 * 46 no such property, 263 property handle 0 (NlpGetNextProperty). */
int NlpGetTokenType(uint16_t handle, uint16_t token, uint16_t* type);
int NlpGetNumTrail(uint16_t handle, uint16_t token, uint16_t* trail);
int NlpGetContent(uint16_t handle, uint16_t token, uint16_t* content);
int NlpGetStringFlag(uint16_t handle, uint16_t token, uint16_t* flags);
int NlpGetStringAddr(uint16_t handle, uint16_t token, const char** text);
int NlpGetTokenLen(uint16_t handle, uint16_t token, uint16_t filter, uint16_t* length);
int NlpGetString(uint16_t handle, uint16_t token, char* buffer, uint16_t size, uint16_t filter);
int NlpGetBeginType(uint16_t handle, uint16_t token, uint32_t* type);
int NlpGetNumComponent(uint16_t handle, uint16_t token, uint32_t* count);
int NlpGetComponent(uint16_t handle, uint16_t token, uint32_t n, uint16_t* component);
int NlpGetNextToken(uint16_t handle, uint16_t token, uint16_t* next);
int NlpGetPrevToken(uint16_t handle, uint16_t token, uint16_t* prev);
int NlpGetFirstProperty(uint16_t handle, uint16_t token, uint16_t key, uint16_t* property);
int NlpGetNextProperty(uint16_t handle, uint16_t property, uint16_t key, uint16_t* next);
int NlpGetPval(uint16_t handle, uint16_t property, uint16_t* key, uint32_t* value);

/* The delimiter table: one class byte per internal code. NlpIsDelimiter
 * answers 98 (the character belongs to the word), 97 (it ends the word) or
 * 108 (a hyphen between two word characters); *state starts at 0 for a text
 * and is carried from call to call. */
int NlpIsDelimiter(uint16_t handle, uint32_t previous, uint32_t current, uint32_t next, uint32_t unused,
                   uint32_t* state);
int NlpSetDelimTable(uint16_t handle, const uint8_t* table, uint32_t length);
int NlpQryDelimTable(uint16_t handle, uint8_t* buffer, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
