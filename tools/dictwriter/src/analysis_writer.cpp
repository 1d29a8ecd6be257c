#include "analysis_writer.h"

#include <algorithm>
#include <map>

namespace dictwriter {
namespace {

// A stream of 4-bit units, high half of a byte first.
struct AnalysisUnits {
  std::vector<uint8_t> u;
  void put(unsigned v) { u.push_back(uint8_t(v & 15)); }
  // Sum of units while each is 15.
  void counted(unsigned v) {
    while (v >= 15) put(15), v -= 15;
    put(v);
  }
  void byte(unsigned v) { put(v >> 4), put(v); }
  // An item's kind unit: 15 announces the real unit, so a last item of
  // kind 7 (15 itself) is written behind it.
  void kind(unsigned v) {
    if (v == 15) put(15);
    put(v);
  }
};

void putLetter(AnalysisUnits& n, const LetterTable& t, uint8_t c) {
  for (int i = 0; i < t.firstN; ++i)
    if (t.first[size_t(i)] == c) return n.put(unsigned(i));
  for (int i = 0; i < t.secondN; ++i)
    if (t.second[size_t(i)] == c) return n.put(15), n.put(unsigned(i));
  n.put(15), n.put(15), n.byte(c);
}

size_t numberOf(const std::vector<Bytes>& order, const Bytes& word) {
  auto it = std::find(order.begin(), order.end(), word);
  if (it == order.end()) throw WriteError("an analysis names a word the dictionary lacks");
  return size_t(it - order.begin());
}

// One item: its kind unit (bit 3 the last of its sub-entry), then its data.
void putItem(AnalysisUnits& n, const AnalysisItem& it, bool last, const std::vector<Bytes>& order,
             const std::vector<WordPlace>& places, const LetterTable& letters) {
  const unsigned mark = last ? 8 : 0;
  switch (it.kind) {
    case AnalysisItem::ClassRef: {
      const WordPlace& p = places[numberOf(order, it.word)];
      if (p.block > 0xFFFF) throw WriteError("a word block beyond 65535");
      n.kind(mark | it.form);
      n.byte(p.block >> 8), n.byte(p.block & 0xFF);
      n.counted(p.entry);
      return;
    }
    case AnalysisItem::WordRef: {
      const unsigned number = unsigned(numberOf(order, it.word)) + 1;
      n.kind(mark | 7), n.put(6);
      for (int s = 20; s >= 0; s -= 4) n.put(number >> s);
      n.counted(it.form);
      n.counted(0);
      return;
    }
    case AnalysisItem::Letters:
    case AnalysisItem::CompoundPart:
      n.kind(mark | 7), n.put(it.kind == AnalysisItem::Letters ? 8 : 10);
      n.counted(unsigned(it.word.size()));
      for (uint8_t c : it.word) putLetter(n, letters, c);
      return;
    case AnalysisItem::GroupEnd:
      n.kind(mark | 7), n.put(12);
      return;
    case AnalysisItem::EntryEnd:
      n.kind(mark | 7), n.put(14);
      return;
  }
}

}  // namespace

void appendAnalyses(Bytes& file, const DictDescription& desc, const std::vector<Bytes>& order,
                    const std::vector<WordPlace>& places, const LetterTable& letters) {
  if (desc.analyses.empty()) return;
  const size_t bs = size_t(desc.blockSize);
  // word number -> form -> its sub-entries, in the order given.
  std::map<unsigned, std::map<unsigned, std::vector<const AnalysisEntry*>>> words;
  for (const AnalysisEntry& e : desc.analyses)
    words[unsigned(numberOf(order, e.word)) + 1][e.position].push_back(&e);

  auto putList = [&](AnalysisUnits& n, const std::vector<const AnalysisEntry*>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      const AnalysisEntry& e = *list[i];
      n.counted(unsigned(e.items.size()));
      const unsigned last = i + 1 == list.size() ? 8 : 0;
      if (e.category < 7) {
        n.put(last | e.category);
      } else {
        n.put(last | 7);
        n.put(e.category - 7);
      }
      for (size_t k = 0; k < e.items.size(); ++k)
        putItem(n, e.items[k], k + 1 == e.items.size(), order, places, letters);
    }
  };

  // Stream blocks: a u16 nibble position of the first word (4: right after
  // it), then each word's units, whole in one block.
  std::vector<Bytes> stream;
  std::vector<unsigned> firstWords;
  AnalysisUnits cur;
  auto flush = [&] {
    if (cur.u.empty()) return;
    Bytes b(bs, 0);
    put16(b, 0, 4);
    for (size_t i = 0; i < cur.u.size(); ++i) b[2 + i / 2] |= uint8_t(i % 2 ? cur.u[i] : cur.u[i] << 4);
    stream.push_back(b);
    cur.u.clear();
  };
  for (auto it = words.begin(); it != words.end(); ++it) {
    const unsigned number = it->first;
    auto next = std::next(it);
    const unsigned following = next == words.end() ? unsigned(order.size()) + 1 : next->first;
    const auto& forms = it->second;
    AnalysisUnits w;
    w.counted(forms.rbegin()->first);  // the last form with entries
    auto zero = forms.find(0);
    if (zero == forms.end())
      w.counted(0);  // the word itself has none
    else
      putList(w, zero->second);
    unsigned previous = 0;
    for (const auto& [form, list] : forms) {
      if (form == 0) continue;
      w.counted(form - previous - 1);
      putList(w, list);
      previous = form;
    }
    w.counted(following - number - 1);  // the words up to the next entry have none
    if (w.u.size() + 4 > 2 * bs) throw WriteError("the analyses of a word do not fit one block");
    if (cur.u.size() + w.u.size() + 4 > 2 * bs) flush();
    if (cur.u.empty()) firstWords.push_back(number);
    cur.u.insert(cur.u.end(), w.u.begin(), w.u.end());
  }
  flush();

  // The index: the first list empty, the second (which the analysis reads)
  // with the first word number of each stream block.
  Bytes index(38 + 3 * firstWords.size(), 0);
  put16(index, 30, unsigned(firstWords.size()));
  for (size_t i = 0; i < firstWords.size(); ++i) {
    index[38 + 3 * i] = uint8_t(firstWords[i] >> 16);
    index[39 + 3 * i] = uint8_t(firstWords[i] >> 8);
    index[40 + 3 * i] = uint8_t(firstWords[i]);
  }
  index.resize((index.size() + bs - 1) / bs * bs, 0);
  file.resize((file.size() + bs - 1) / bs * bs, 0);
  const size_t first = file.size() / bs, count = index.size() / bs;
  if (first + count + stream.size() > 0xFFFF) throw WriteError("the dictionary exceeds 65535 blocks");
  file.insert(file.end(), index.begin(), index.end());
  for (auto& b : stream) file.insert(file.end(), b.begin(), b.end());
  put16(file, 58, unsigned(first));
  put16(file, 60, unsigned(count));
  file[1] |= 0x04;
}

}  // namespace dictwriter
