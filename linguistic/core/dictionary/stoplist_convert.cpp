// A stop-word list asked for by name (x.stw) that only exists inside its
// main dictionary (x.dic), and a word list stored in binary form, are
// written out as text word lists beside them.
#include "wordlist_writer.h"

#include "fs/regularfile.h"
#include "fs/safereplace.h"
#include "dic_file.h"
#include "searchpath.h"
#include "session.h"
#include "userdict_lang.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

namespace yvd {

namespace {

// Saves data as the new file path through the one safe save: its
// temporary file beside it, synced, then renamed to the name only where no
// file (nor a link) has it. private_ keeps the file to this user. False
// when the name is taken or a step failed; nothing is left then.
bool saveNew(const std::string& path, const std::string& data, bool private_, int& err) {
  llfs::Replacement save;
  bool ok = save.begin(path, llfs::ReplaceMode::CreateNew, llfs::LinkMode::Replace);
  if (ok && private_ && ::fchmod(save.fd(), 0600) != 0) {
    err = errno;
    return false;
  }
  ok = ok && save.write(data) && save.commit();
  err = ok ? 0 : save.errorNumber();
  return ok;
}

// Six letters or digits, for a private name no other program guesses.
std::string randomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string out(6, 'x');
  for (char& c : out) c = kLetters[random() % 62];
  return out;
}

// Saves the list as `target` without ever replacing a file. When that
// save fails (the name is taken, a folder of dictionaries that takes no
// file) or the name is the source itself, the list goes to a private file
// in the temporary folder instead. `saved` receives the name used.
bool saveConvertedList(const std::string& target, const std::string& source, const std::string& data,
                       std::string& saved) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int err = 0;
  if (target != source && saveNew(target, data, false, err)) {
    saved = target;
    return true;
  }
  const std::string stem = (fs::temp_directory_path(ec) / ("yvd" + fs::path(target).filename().string() + ".")).string();
  for (int tries = 0; tries < 100; ++tries) {
    const std::string priv = stem + randomSuffix();
    if (saveNew(priv, data, true, err)) {
      saved = priv;
      return true;
    }
    if (err != EEXIST) return false;
  }
  return false;
}

// The name with its extension replaced by the first one of `kind`.
std::string withKindExtension(std::string name, uint16_t kind, const YvdSession& s) {
  size_t dot = findExtension(name);
  if (dot != std::string::npos) name.resize(dot);
  addDefaultExtension(name, kind, s);
  return name;
}

bool readWhole(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = llfs::fopenRegular(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t k;
  bool ok = true;
  while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (out.size() + k > kMaxImageBytes) {
      ok = false;
      break;
    }
    out.insert(out.end(), buf, buf + k);
  }
  std::fclose(f);
  return ok;
}

}  // namespace

int convertStopList(YvdSession& s, const char* name, std::string& path) {
  std::string n(name);
  size_t dot = findExtension(n);
  if (dot == std::string::npos) return kRcNotFound;
  const std::string ext = n.substr(dot + 1);
  const NlpDictDef* def = nullptr;
  for (const auto& d : s.dictDefs)
    if (d.extension && *d.extension == ext) {
      def = &d;
      break;
    }
  if (!def || def->kind != 5) return kRcNotFound;
  const std::string mainName = withKindExtension(n, 0, s);
  char full[600] = {};
  if (resolveOnPath(s.searchPath ? s.searchPath->c_str() : nullptr, mainName.c_str(), full, 257) != kRcOk)
    return kRcNotFound;
  std::vector<uint8_t> file;
  if (!readWhole(full, file)) return kRcNotFound;
  ProbeResult r = probeBinaryHeader(file.data(), file.size());
  if (r.rc != kRcOk || r.kind > 2 || !r.hasStopList) return kRcNotFound;
  if (!s.codePage) return kRcInternal;
  std::string text;
  int rc = YvdWordListWrite(text, file, *s.codePage);
  if (rc != kRcOk && rc != kRcSomeWordsSkipped && rc != 100) return rc;
  std::string saved;
  if (!saveConvertedList(withKindExtension(full, 5, s), full, text, saved)) return kRcReadFailed;
  path = saved;
  return kRcOk;
}

int convertBinaryList(YvdSession& s, const std::string& source, uint8_t kind, std::string& path, bool& isPrivate) {
  std::vector<uint8_t> file;
  if (!readWhole(source, file)) return kRcReadFailed;
  if (!s.codePage) return kRcInternal;
  std::string text;
  int rc = YvdWordListWrite(text, file, *s.codePage);
  if (rc != kRcOk && rc != kRcSomeWordsSkipped && rc != 100) return rc;
  std::string saved;
  const std::string target = withKindExtension(source, kind, s);
  if (!saveConvertedList(target, source, text, saved)) return kRcReadFailed;
  path = saved;
  isPrivate = saved != target;
  return kRcOk;
}

}  // namespace yvd
