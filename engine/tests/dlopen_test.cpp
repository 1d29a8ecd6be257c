// Any program can load the engine by name and call its entries.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "book_fixture.h"

using namespace enginetest;

TEST(LoadByName, OpensAndReadsThroughResolvedEntries) {
  std::string lib = sysDir() + "/libvmkwam.so";
  // Kept mapped after dlclose, as a gcc build always is: the leak check at
  // exit then still sees what the library's own tables hold.
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(h, nullptr) << dlerror();
  for (const char* name :
       {"Vrk_Sopen", "Vrk_BooleanSym", "Vrk_Sclose", "Vrk_Getbuf", "Vrk_Xincpy", "Vrk_Xoutcpy", "Vrk_Tolower",
        "Vrk_Toupper", "Vrk_Uninarrow", "CmnUniCmpi", "VrkUniCmpni", "Jov_Xlate_Unicode", "Jov_setTableLine",
        "Jov_Xlate_Chars", "Vrk_Bopen", "Vrk_Close", "Vrk_Binfo", "Vrk_Datetime", "Vrk_LoadWorkDir",
        "Vrk_Loctopic", "Vrk_Getln", "Vrk_Setln", "Vrk_Qrytopic", "Vrk_Qryline", "Vrk_Getctl", "Vrk_Getprfx",
        "Vrk_Gettpcid", "Vrk_Settpcid", "Vrk_Reflink", "Vrk_Savpos", "Vrk_Respos", "Vrk_Get1spcl",
        "SrchBookShelf", "Vrk_BookshelfSearch"})
    EXPECT_NE(dlsym(h, name), nullptr) << name;

  bw::BookDescription d;
  d.topics.push_back(topic({"SHA", " Loaded by name."}));
  std::string path = testing::TempDir() + "/dlopen.boo";
  bw::writeBookFile(d, path);

  auto sopen = reinterpret_cast<short (*)(short, short, const char*, short, int*)>(dlsym(h, "Vrk_Sopen"));
  auto bopen = reinterpret_cast<short (*)(int, const char*, int*, const int32_t*)>(dlsym(h, "Vrk_Bopen"));
  auto loc = reinterpret_cast<short (*)(int, short)>(dlsym(h, "Vrk_Loctopic"));
  auto getln = reinterpret_cast<short (*)(int, int, VrkUnit*, short)>(dlsym(h, "Vrk_Getln"));
  auto close = reinterpret_cast<short (*)(int)>(dlsym(h, "Vrk_Close"));
  auto sclose = reinterpret_cast<short (*)(int)>(dlsym(h, "Vrk_Sclose"));
  int s = 0, b = 0;
  ASSERT_EQ(sopen(256, 850, tableSpec().c_str(), 0, &s), 0);
  ASSERT_EQ(bopen(s, path.c_str(), &b, nullptr), 0);
  ASSERT_EQ(loc(b, 1), 0);
  VrkUnit buf[VRK_LINE_CELLS];
  ASSERT_EQ(getln(b, 0, buf, 0), 0);
  ASSERT_EQ(getln(b, 0, buf, 0), 0);
  EXPECT_EQ(fromUnits(buf + 1), u" Loaded by name.");
  EXPECT_EQ(getln(b, 0, buf, 0), 1);
  EXPECT_EQ(close(b), 0);
  EXPECT_EQ(sclose(s), 0);
  dlclose(h);
}

namespace {

// The DT_NEEDED names of a 64-bit shared library, read from its file's
// dynamic section.
std::vector<std::string> neededLibraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> needed;
  auto at = [&](size_t offset, size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) throw std::runtime_error("outside " + path);
    return bytes.data() + offset;
  };
  Elf64_Ehdr eh;
  std::memcpy(&eh, at(0, sizeof eh), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    throw std::runtime_error("not a 64-bit ELF file: " + path);
  auto section = [&](size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, at(eh.e_shoff + i * eh.e_shentsize, sizeof sh), sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC) continue;
    const Elf64_Shdr strings = section(dyn.sh_link);
    for (size_t off = 0; off + sizeof(Elf64_Dyn) <= dyn.sh_size; off += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, at(dyn.sh_offset + off, sizeof d), sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED) needed.emplace_back(at(strings.sh_offset + d.d_un.d_val, 1));
    }
  }
  return needed;
}

int listLoaded(dl_phdr_info* info, size_t, void* out) {
  if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
  return 0;
}

bool names(const std::string& file, std::initializer_list<const char*> parts) {
  for (const char* part : parts)
    if (file.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

// A program that searches books loads neither the catalog library nor the
// XML parser (nor the network libraries the parser links): the engine loads
// the catalog library only when it reads a catalog shelf.
TEST(LoadByName, NeedsNoCatalogLibraryOrXmlParser) {
  const std::string lib = sysDir() + "/libvmkwam.so";
  const std::vector<std::string> needed = neededLibraries(lib);
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << "the dynamic section was read";
  for (const std::string& n : needed) EXPECT_FALSE(names(n, {"QDXAPI", "xerces", "curl", "icu"})) << n;

  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(h, nullptr) << dlerror();
  std::vector<std::string> loaded;
  dl_iterate_phdr(listLoaded, &loaded);
  EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [](const std::string& f) { return names(f, {"libvmkwam"}); }));
  for (const std::string& f : loaded) EXPECT_FALSE(names(f, {"QDXAPI", "xerces", "curl", "gnutls", "krb5", "ldap"})) << f;
  dlclose(h);
}

namespace {

// The engine loaded by path, its entries resolved by name, with a session
// and a book of three English topics whose words' forms the linguistic
// library finds.
struct FormsBook {
  void* h = nullptr;
  int s = 0, b = 0;
  template <class F>
  F* entry(const char* name) {
    void* f = dlsym(h, name);
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<F*>(f);
  }
  FormsBook() {
    h = dlopen((sysDir() + "/libvmkwam.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h) {
      ADD_FAILURE() << dlerror();
      return;
    }
    bw::BookDescription d;
    d.format = 2;
    d.language = "US";
    for (const char* text : {" We print the pages.", " Printing is slow.", " Nothing else here."})
      d.topics.push_back(topic({"SHT", text}));
    const std::string path = testing::TempDir() + "/dlopen_forms_" + std::to_string(::getpid()) + ".boo";
    bw::writeBookFile(d, path);
    EXPECT_EQ(entry<decltype(Vrk_Sopen)>("Vrk_Sopen")(256, 850, tableSpec().c_str(), 0, &s), 0);
    EXPECT_EQ(entry<decltype(Vrk_Bopen)>("Vrk_Bopen")(s, path.c_str(), &b, nullptr), 0);
    EXPECT_EQ(entry<decltype(Vrk_LoadWorkDir)>("Vrk_LoadWorkDir")(b, sysDir().c_str()), 0);
    entry<decltype(Vrk_BooleanSym)>("Vrk_BooleanSym")(s, "&", "|", "!");
  }
  ~FormsBook() {
    if (!h) return;
    EXPECT_EQ(entry<decltype(Vrk_Close)>("Vrk_Close")(b), 0);
    EXPECT_EQ(entry<decltype(Vrk_Sclose)>("Vrk_Sclose")(s), 0);
    dlclose(h);
  }
  // The hit topics of `request` under `option`, ranked, in order.
  std::vector<int> topics(const std::u16string& request, uint8_t option) {
    std::vector<VrkUnit> req(request.begin(), request.end());
    req.push_back(0);
    VrkQuerySpec q{};
    q.request = req.data();
    q.option = option, q.focus = 0xFF, q.rank = 1, q.setAlgebra = 1;
    int32_t count = 0;
    int handle = 0;
    EXPECT_EQ(entry<decltype(Vrk_Search)>("Vrk_Search")(b, &q, nullptr, 0, &count, &handle, 0, nullptr, 0, nullptr,
                                                        nullptr),
              0);
    std::vector<int> found;
    if (!handle) return found;
    auto next = entry<decltype(Vrk_Nxtht)>("Vrk_Nxtht");
    for (short first = 1; next(b, handle, first, 0) == 0; first = 0)
      found.push_back(entry<decltype(Vrk_Qrytopic)>("Vrk_Qrytopic")(b));
    entry<decltype(Vrk_Srchclose)>("Vrk_Srchclose")(b, handle);
    std::sort(found.begin(), found.end());
    return found;
  }
};

constexpr const char* kLinguistic = "libyvdnl27w.so";

bool linguisticLoaded() {
  void* l = dlopen(kLinguistic, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (l) dlclose(l);
  return l != nullptr;
}

}  // namespace

// The linguistic library is loaded at the first word form asked for, not with
// the engine: a process that only searches books never loads it. A fuzzy
// search of a word the book lacks then finds the book's forms through it.
TEST(LoadByName, LoadsTheLinguisticLibraryAtTheFirstWordFormAskedFor) {
  const std::string lib = sysDir() + "/libvmkwam.so";
  for (const std::string& n : neededLibraries(lib)) EXPECT_NE(n, kLinguistic);
  ASSERT_FALSE(linguisticLoaded()) << "the test program itself must not load it";
  FormsBook book;
  ASSERT_NE(book.h, nullptr);
  EXPECT_EQ(book.topics(u"print", 2), std::vector<int>{1});
  EXPECT_EQ(book.topics(u"print", 3), std::vector<int>{1});  // a book word: no forms asked for
  EXPECT_FALSE(linguisticLoaded());
  EXPECT_EQ(book.topics(u"printed", 3), (std::vector<int>{1, 2}));
  EXPECT_TRUE(linguisticLoaded());
}

// A library of the linguistic library's name that loads but has no
// NlpEntry (loaded here before the engine looks for it) is said once on
// standard error, as one that cannot be loaded; word forms are then asked
// of none. In a process of its own, whose engine has not looked yet; its
// exit status is the number of times it was said.
TEST(LoadByName, ALinguisticLibraryWithoutItsEntryIsSaidOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto searchTwice = [] {
    void* entryless = dlopen(LL_ENTRYLESS_LINGUISTIC, RTLD_NOW | RTLD_LOCAL);
    if (!entryless || dlsym(entryless, "NlpEntry")) std::_Exit(99);
    const std::string said = testing::TempDir() + "/entryless_" + std::to_string(::getpid()) + ".txt";
    std::fflush(stderr);
    const int saved = ::dup(2), out = ::open(said.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ::dup2(out, 2);
    {
      FormsBook book;
      for (int i = 0; i < 2; ++i) book.topics(u"printed", 3);
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    std::ifstream in(said);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fputs(text.c_str(), stderr);
    size_t times = 0;
    for (size_t at = 0; (at = text.find("cannot be loaded", at)) != std::string::npos; ++at) ++times;
    std::_Exit(int(times));
  };
  EXPECT_EXIT(searchTwice(), testing::ExitedWithCode(1),
              "Linguistic library libyvdnl27w.so cannot be loaded: it has no NlpEntry; searches take no word forms");
}
