/*
 * Finds dictionary files along a semicolon-separated search path and holds the table of known
 * dictionary file names. findDicts() depends on setDictDefs() and setSearchPath() having filled
 * the session: it tries each directory with the definitions that have an extension and writes what
 * it finds to the caller's buffer. resolveOnPath() takes its path as an argument and needs no
 * session. Most functions answer 73 for success.
 */
#include "searchpath.h"

#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "session.h"

namespace yvd {
namespace {

struct DefaultDef {
  uint16_t kind, version;
};
// Runs parallel to kDefaultExtensions and s.dictDefs, so the order must stay the same in all
// three. The first two entries share kind 0 and the extension "dic" and differ only in version, 21
// and 23.
constexpr DefaultDef kDefaults[kDictDefCount] = {{0, 21}, {0, 23}, {1, 23}, {2, 23}, {2, 23}, {8, 16},
                                                 {4, 16}, {9, 16}, {5, 16}, {11, 16}, {10, 16}};

bool fileExists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Bounded, terminated copy; false when it does not fit.
bool copyOut(const std::string& s, char* buffer, uint32_t length) {
  if (!buffer || length == 0 || s.size() + 1 > length) return false;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return true;
}

// Empty pieces are kept, but a final semicolon adds none: "a;;b;" gives "a", "" and "b". Both
// callers turn the empty piece into the root directory.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> dirs;
  size_t start = 0;
  while (start < path.size()) {
    size_t semi = path.find(';', start);
    if (semi == std::string::npos) semi = path.size();
    dirs.push_back(path.substr(start, semi - start));
    start = semi + 1;
  }
  return dirs;
}

struct Found {
  std::string path;
  uint8_t kind, subKind, version;
  uint16_t languageId;
};

// Lists the files of dir matching "*.ext": 73 (also when nothing or the
// directory is missing), 58, 25, or 86.
int listPattern(YvdSession& s, const std::string& dir, const std::string& ext, std::vector<std::string>& out) {
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) {
    // A directory that is missing or may not be read counts as one without matches, so it does not
    // end the search along the path.
    switch (errno) {
      case ENOENT: case ENOTDIR: case EACCES: case EPERM: case ENAMETOOLONG: case ELOOP:
        return 73;
      case EIO: case ENXIO: case EMFILE: case ENFILE: case ENODEV:
        return 58;
      case EINVAL:
        return 25;
    }
    recordInternalError(s, "yvdspath", 739);
    return 86;
  }
  std::string pattern = "*." + ext;
  // readdir returns null at the end and on failure alike, so errno has to start at 0 to tell them
  // apart.
  errno = 0;
  while (dirent* e = readdir(d)) {
    // FNM_PERIOD keeps the star from matching a leading dot, so a file named just ".dic" is passed
    // over.
    if (fnmatch(pattern.c_str(), e->d_name, FNM_PERIOD) != 0) continue;
    std::string full = dir + e->d_name;
    if (fileExists(full)) out.push_back(full);
  }
  int err = errno;
  closedir(d);
  if (err == EIO) return 58;
  return 73;
}

}  // namespace

const char* const kDefaultExtensions[kDictDefCount] = {"dic", "dic", "med", "leg", "cpt", "adb",
                                                       "add", "stb", "stw", "abb", "abr"};

int setDictDefs(YvdSession& s, const char* const* extensions) {
  if (!extensions) return 25;
  // Kinds and versions are filled in while the first slot has no extension yet. After that a null
  // entry leaves its slot as it was, so a caller can change one extension alone.
  if (!s.dictDefs[0].extension)
    for (int i = 0; i < kDictDefCount; ++i) {
      s.dictDefs[i].kind = kDefaults[i].kind;
      s.dictDefs[i].version = kDefaults[i].version;
    }
  for (int i = 0; i < kDictDefCount; ++i) {
    if (!extensions[i]) continue;
    try {
      s.dictDefs[i].extension = std::string(extensions[i]);
    } catch (const std::bad_alloc&) {
      return 60;
    }
  }
  return 73;
}

int setSearchPath(YvdSession& s, const char* path) {
  try {
    if (path)
      s.searchPath = std::string(path);
    else if (s.searchPath)
      s.searchPath->clear();
  } catch (const std::bad_alloc&) {
    s.searchPath.reset();
    return 60;
  }
  return 73;
}

int resolveOnPath(const char* path, const char* name, char* buffer, uint32_t length) {
  if (!name || !buffer || length == 0) return 49;
  std::string n(name);
  if (n.find('/') != std::string::npos) {
    if (!fileExists(n)) return 49;
    return copyOut(n, buffer, length) ? 73 : 49;
  }
  if (!path || !*path) return 49;
  for (std::string dir : splitPath(path)) {
    // A directory cut to the buffer's length no longer fits once the slash and the name are added,
    // so copyOut() refuses it and the search moves on.
    if (dir.size() > length) dir.resize(length);
    std::string full = dir + "/" + n;
    if (fileExists(full) && copyOut(full, buffer, length)) return 73;
  }
  return 49;
}

// Gives the position of the last dot after the last slash: 2 for "us.dic", npos for "a.b/us". A
// closing dot is removed from the caller's string, so "us." becomes "us" and counts as having no
// extension.
size_t findExtension(std::string& name) {
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
    return std::string::npos;
  }
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == '/') return std::string::npos;
    if (name[i] == '.') return i;
  }
  return std::string::npos;
}

// Returns 1 when the name already has an extension, 0 when one was added and 2 when the session
// has none for this kind; in that last case the name keeps the added dot. The first definition of
// the kind wins.
int addDefaultExtension(std::string& name, uint16_t kind, const YvdSession& s) {
  if (findExtension(name) != std::string::npos) return 1;
  name += '.';
  for (const auto& d : s.dictDefs)
    if (d.kind == kind && d.extension) {
      name += *d.extension;
      return 0;
    }
  return 2;
}

int findDicts(YvdSession& s, int mode, char* buffer, uint32_t length, uint32_t* used, uint32_t* count) {
  uint32_t dummyUsed = 0, dummyCount = 0;
  if (!used) used = &dummyUsed;
  if (!count) count = &dummyCount;
  *used = 0;
  *count = 0;
  if (!buffer) return 69;
  if (!s.searchPath || s.searchPath->empty()) {
    recordInternalError(s, "yvdspath", 986);
    return 86;
  }
  int status = 73;
  for (std::string dir : splitPath(*s.searchPath)) {
    if (status != 73) break;
    if (dir.empty() || dir.back() != '/') dir += '/';
    for (const auto& def : s.dictDefs) {
      if (status != 73) break;
      if (!def.extension) continue;
      std::vector<std::string> files;
      status = listPattern(s, dir, *def.extension, files);
      if (status != 73) break;
      if (files.empty()) continue;
      if (mode == 1) {
        std::string entry = dir + ";";
        // Refusing equality leaves room for the terminator, which is not counted in used and is
        // overwritten by the next entry.
        if (*used + entry.size() >= length) {
          *count = 0;
          return 93;
        }
        std::memcpy(buffer + *used, entry.c_str(), entry.size() + 1);
        *used += static_cast<uint32_t>(entry.size());
        ++*count;
        break;  // the directory is listed once
      }
      // readdir gives no fixed order; sorting makes the listing repeatable.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        uint8_t kind = 0, subKind = 0, version = 0;
        uint16_t lang = 0;
        if (dictProbe(s, f, kind, subKind, version, lang) != 73) continue;
        // Definitions may share an extension, so the probed version decides which of them a file
        // is listed under.
        if (kind != def.kind || version != def.version) continue;
        // Five header bytes, the path and its terminator: "/d/us.dic" has 9 letters and takes 15
        // bytes. The language id goes in low byte first, so 6011 is stored as 123, 23.
        size_t rec = f.size() + 6;
        if (*used + rec >= length) {
          *count = 0;
          return 93;
        }
        uint8_t* p = reinterpret_cast<uint8_t*>(buffer) + *used;
        p[0] = kind;
        p[1] = subKind;
        p[2] = version;
        p[3] = static_cast<uint8_t>(lang & 0xFF);
        p[4] = static_cast<uint8_t>(lang >> 8);
        std::memcpy(p + 5, f.c_str(), f.size() + 1);
        *used += static_cast<uint32_t>(rec);
        ++*count;
      }
    }
  }
  return status;
}


namespace {

struct FileGroup {
  const char* base;
  uint16_t languageId;
  const char* exts;  // space separated
};

// A base name may stand under several languages, so a file name alone does not identify a row:
// francais.dic appears for 7011, 7012 and 7029.
constexpr FileGroup kFileGroups[] = {
    {"afrikaan", 2168, "dic stb stw"},          {"aus", 5991, "dic stb stw abb abr"},
    {"brasil", 16072, "dic stb stw"},           {"canadien", 7013, "dic stb stw abb abr"},
    {"catala", 3820, "dic stb stw"},            {"czech", 4365, "dic stb stw abb abr"},
    {"dansk", 4714, "dic stb stw abb abr"},     {"deutsch", 4841, "dic stb stw abb abr"},
    {"deutsch2", 4841, "dic"},                  {"dschweiz", 4839, "dic stb stw abb abr"},
    {"yvdchs", 4029, "dic"},                    {"yvdcht", 4030, "dic"},
    {"yvdjpn", 10564, "dic"},                   {"yvdkor", 11438, "dic"},
    {"espana", 6156, "dic stb stw abb abr"},    {"francais", 7011, "dic stb stw abb abr"},
    {"francais", 7012, "dic stb stw abb abr"},  {"francais", 7029, "dic stb stw abb abr"},
    {"hellas", 5942, "dic stb stw abb abr"},    {"islensk", 9752, "dic stb stw"},
    {"italiano", 9771, "dic stb stw abb abr"},  {"italiano", 9789, "dic stb stw abb abr"},
    {"magyar", 8914, "dic stb stw abb abr"},    {"nederlnd", 14034, "dic stb stw abb abr"},
    {"nedplus", 14034, "dic"},                  {"aktueel", 14034, "dic"},
    {"nederlnd", 14032, "dic stb stw abb abr"}, {"nedplus", 14032, "dic"},
    {"norbok", 14138, "dic stb stw abb abr"},   {"nornyn", 14138, "dic stb stw"},
    {"norbok", 14122, "dic stb stw abb abr"},   {"nornyn", 14134, "dic stb stw"},
    {"polska", 15840, "dic stb stw abb abr"},   {"portugal", 16077, "dic stb stw"},
    {"russian", 17919, "dic stb stw abb abr"},  {"suomi", 6754, "dic stb stw abb abr"},
    {"svensk", 18835, "dic stb stw abb abr"},   {"turkiye", 19621, "dic stb stw abb abr"},
    {"uk", 5997, "dic stb stw abb abr"},        {"us", 6011, "dic cpt leg med stb stw abb abr"},
};

uint8_t kindOfExtension(const std::string& e) {
  if (e == "med") return 1;
  if (e == "cpt" || e == "leg") return 2;
  if (e == "stw") return 5;
  if (e == "stb") return 9;
  if (e == "abr") return 10;
  if (e == "abb") return 11;
  return 0;
}

std::vector<NlpDictFile> buildFileTable() {
  std::vector<NlpDictFile> out;
  for (const auto& g : kFileGroups) {
    std::string exts(g.exts);
    size_t start = 0;
    while (start < exts.size()) {
      size_t sp = exts.find(' ', start);
      if (sp == std::string::npos) sp = exts.size();
      std::string e = exts.substr(start, sp - start);
      NlpDictFile f{};
      std::string name = std::string(g.base) + "." + e;
      // The row starts zeroed, so a name shorter than the field is terminated; a longer one is
      // cut.
      std::memcpy(f.name, name.c_str(), std::min<size_t>(name.size(), sizeof f.name));
      f.languageId = g.languageId;
      f.kind = kindOfExtension(e);
      out.push_back(f);
      start = sp + 1;
    }
  }
  return out;
}

}  // namespace

const NlpDictFile* dictFileTable() {
  // Built on the first call and kept, so the returned pointer stays good for later calls.
  static const std::vector<NlpDictFile> table = buildFileTable();
  return table.data();
}

}  // namespace yvd
