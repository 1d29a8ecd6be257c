// A stop-word list asked for by name (x.stw) that only exists inside its
// main dictionary (x.dic), and a word list stored in binary form, are
// written out as text word lists beside them.
#include "wordlist_writer.h"

#include "fs/regularfile.h"
#include "dic_file.h"
#include "searchpath.h"
#include "session.h"
#include "userdict_lang.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace yvd {

namespace {

// Writes data into a new file created exclusively from the template (its
// XXXXXX replaced), synced; false leaves nothing behind.
bool writeExclusive(std::string& path, const std::string& data) {
  int fd = mkstemp(path.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  bool ok = done == data.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// Saves the list as `target` without ever replacing a file: a temporary
// file beside it is linked to the name. When the name is taken (or is the
// source itself) the list goes to a private temporary file in the
// temporary folder instead. `saved` receives the name used.
bool saveConvertedList(const std::string& target, const std::string& source, const std::string& data,
                       std::string& saved) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (target != source && !fs::exists(target, ec)) {
    std::string tmp = (fs::path(target).parent_path() / ".yvdlistXXXXXX").string();
    if (writeExclusive(tmp, data)) {
      const bool linked = ::link(tmp.c_str(), target.c_str()) == 0;
      ::unlink(tmp.c_str());
      if (linked) {
        saved = target;
        return true;
      }
    }
  }
  std::string priv =
      (fs::temp_directory_path(ec) / ("yvd" + fs::path(target).filename().string() + ".XXXXXX")).string();
  if (!writeExclusive(priv, data)) return false;
  saved = priv;
  return true;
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
