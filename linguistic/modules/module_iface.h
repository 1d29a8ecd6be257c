// How the linguistic core reaches the language modules: a main dictionary
// is bound to a module by the language number in its header, and the core
// calls the module when the slot is loaded and freed, when a word is looked
// up, analysed or marked, and when spelling aids are collected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvd {

struct YvdSession;
struct YvdDictSlot;
struct YvdEngineState;
struct LoadedDic;

enum class ModuleFamily { None, Table, Tree, Hebrew, Arabic, Chinese, Japanese, Tamil };

// The module that serves a language number (None: the core's block search only).
ModuleFamily moduleFamilyOf(int languageNumber);

// Module return codes the core relies on.
constexpr int kModOk = 73;
constexpr int kModNoMemory = 47;
constexpr int kModReadFailed = 58;
constexpr int kModNotDictionary = 9;
constexpr int kModInternal = 86;
constexpr int kModLoadedAlready = 113;  // counts as loaded

// After a main dictionary went into slot `slotIndex` (0-19): loads its
// language module when the header asks for one. 73, or 86 with the error
// recorded in the session; the caller then frees the slot.
int moduleLoad(YvdSession& s, int slotIndex, const char* path);

// Before a slot is freed: releases its module object and what the session
// holds for it. 73, or 86 for a module the core does not know.
int moduleFree(YvdSession& s, int slotIndex);

// Word lookup: whether the slot's module knows the engine's prepared word,
// with the core's case retries. False when the slot has no module.
bool moduleCheckWord(YvdEngineState& e, const YvdDictSlot& slot);

// Spelling aid: adds the slot's module candidates for the prepared word to
// the engine's candidate list of the current slot, in the module's order.
void moduleAddSuggestions(YvdEngineState& e, const YvdDictSlot& slot);

// Code 17 for a dictionary with a table or tree module: the module's
// analyses of the engine's prepared word as a form list from the start of
// the buffer. 73 written (`total` the bytes), 87 unknown, 76 the buffer is
// too small. `raw` writes the words in internal letters (code 5 reads the
// list back).
int moduleExpandForms(YvdEngineState& e, const YvdDictSlot& slot, uint8_t* buffer, uint32_t size, uint32_t& total,
                      bool raw = false);

// Hyphenation over a tree-module dictionary: the module's marks of the
// word (internal letters; '+' 0x4D before a component, '_' 0x4E before
// another break), asked as typed, then, for a capitalised word, in lower
// case with a capital first letter, then in lower case. `componentsOnly`
// leaves out the '_' breaks. 73 marked, 87 not known (or no tree module).
int moduleMarkBreaks(YvdEngineState& e, const YvdDictSlot& slot, bool componentsOnly, std::vector<uint8_t>& marked);

// The default tokenizer's Thai split: when the session has a table work
// area and its table dictionary slot holds a Thai (34) dictionary with its
// module, splits a run of internal letters (at most 16 alternatives) and
// gives the piece lengths of the alternative with the fewest pieces (the
// first of equals). False when no Thai dictionary applies.
bool moduleSplitThai(YvdSession& s, const uint8_t* letters, size_t n, std::vector<size_t>& pieces);

// Whether the word lookup consults a module for this dictionary.
bool moduleAnswersChecks(const LoadedDic& dic);

}  // namespace yvd
