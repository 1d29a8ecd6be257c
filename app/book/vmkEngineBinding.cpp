// The engine port over libvmkwam's binding entry points.
#include <vmkwam/binding.h>
#include <utility>
#include <vmkwam/vmkwam.h>

#include "vmkEnginePort.h"

namespace vmkengine {
namespace {

// Serves both directions between the port's fields and the library's. The three tokens are copied
// and the ten texts moved, so the source's texts must not be relied on afterwards. A field left
// out here would not reach the library or come back.
template <typename From, typename To>
void moveFields(From& from, To& to) {
  to.stoken = from.stoken;
  to.booktoken = from.booktoken;
  to.searchtoken = from.searchtoken;
  to.jLanguage = std::move(from.jLanguage);
  to.jVersion = std::move(from.jVersion);
  to.jTitle = std::move(from.jTitle);
  to.jStitle = std::move(from.jStitle);
  to.jCopyright = std::move(from.jCopyright);
  to.jSecurity = std::move(from.jSecurity);
  to.jDate = std::move(from.jDate);
  to.jAuthor = std::move(from.jAuthor);
  to.jDocnum = std::move(from.jDocnum);
  to.jBuildDate = std::move(from.jBuildDate);
}

// Runs one binding call on the fields and hands them back. They travel by
// move: every engine call of a book would otherwise copy its ten profile
// texts twice.
template <typename F>
auto onBook(BookFields& fields, F call) {
  vmkwam::BookFields f;
  moveFields(fields, f);
  // The destructor moves the fields back after the return value has been formed, and also when the
  // call throws. Without it the caller would be left with moved-from texts.
  struct Back {
    vmkwam::BookFields& from;
    BookFields& to;
    ~Back() { moveFields(from, to); }
  } back{f, fields};
  return call(f);
}

// The initializers are positional, so their order must match the library's struct. tableLineWanted
// only goes in: it is not copied back after the call.
template <typename F>
auto onTopic(TopicFields& fields, F call) {
  // The buffers travel both ways instead of being copied for every line.
  vmkwam::TopicFields f{std::move(fields.BookLine), std::move(fields.TableLine), std::move(fields.jMask),
                        fields.tableLineWanted};
  // The result waits in rc because the buffers can be moved back only once the call has filled
  // them.
  auto rc = call(f);
  fields.BookLine = std::move(f.BookLine);
  fields.TableLine = std::move(f.TableLine);
  fields.jMask = std::move(f.jMask);
  return rc;
}

// Holds no data of its own: the state travels in the caller's fields and in the numbers passed
// along. Methods with BookFields go through onBook, those with TopicFields through onTopic, and
// the two without fields call the library directly.
class BindingEngine final : public EnginePort {
public:
  short Sopen(BookFields& b, short kb, short cp, const std::string& tableSpec, short value) override {
    // Capturing by reference is fine here and in the methods below, as the lambda runs before the
    // helper returns.
    return onBook(b, [&](auto& f) { return vmkwam::Wrap_Vrk_Sopen(f, kb, cp, tableSpec, value, 0); });
  }
  short Bopen(BookFields& b, int session, const std::string& file) override {
    return onBook(b, [&](auto& f) { return vmkwam::Wrap_Vrk_Bopen(f, session, file, 0); });
  }
  short LoadWorkDir(int book, const std::string& folder) override { return Vrk_LoadWorkDir(book, folder.c_str()); }
  int64_t Binfo(BookFields& b, int book) override {
    return onBook(b, [&](auto& f) { return vmkwam::Wrap_Vrk_Binfo(f, book); });
  }
  short Close(BookFields& b, int book) override {
    return onBook(b, [&](auto& f) { return vmkwam::Wrap_Vrk_Close(f, book); });
  }
  int Sclose(BookFields& b, int session) override {
    return onBook(b, [&](auto& f) { return vmkwam::Wrap_Vrk_Sclose(f, session); });
  }
  short Qrytopic(BookFields& b, int book) override {
    return onBook(b, [&](auto& f) { return vmkwam::Wrap_Vrk_Qrytopic(f, book); });
  }
  short Reflink(BookFields& b, int session, int book, const std::string& ref) override {
    return onBook(b, [&](auto& f) { return vmkwam::Wrap_Vrk_Reflink(f, session, book, ref); });
  }
  short Loctopic(TopicFields& t, int book, short topic) override {
    return onTopic(t, [&](auto& f) { return vmkwam::Wrap_Vrk_Loctopic(f, book, topic); });
  }
  short Getln(TopicFields& t, int book, int search, short limit) override {
    return onTopic(t, [&](auto& f) { return vmkwam::Wrap_Vrk_Xout_Getln(f, book, search, limit); });
  }
  int Settpcid(TopicFields& t, int book, const std::string& id) override {
    return onTopic(t, [&](auto& f) { return vmkwam::Wrap_Vrk_Settpcid(f, book, id); });
  }
  short Htmsk(TopicFields& t, int book, int search) override {
    return onTopic(t, [&](auto& f) { return vmkwam::Wrap_Vrk_Htmsk(f, book, search); });
  }
  // session, book and search are all plain int, so swapping two of them would still compile;
  // search goes last here, but right after book in Getln and Nxtht.
  int Search(BookFields& b, int session, int book, const std::string& request, char16_t queryOption,
             char16_t focus, short resultType, int search) override {
    return onBook(b, [&](auto& f) {
      return vmkwam::Wrap_Vrk_Search(f, session, book, request, queryOption, focus, resultType, search);
    });
  }
  int Nxtht(BookFields& b, int book, int search, short first) override {
    return onBook(b, [&](auto& f) { return vmkwam::Wrap_Vrk_Nxtht(f, book, search, first); });
  }
  // The first argument is 0 for every search; only the search number varies.
  void Srchclose(int search) override { Vrk_Srchclose(0, search); }
};

}  // namespace

// The engine is built on the first call, once even if several threads arrive together, and every
// caller shares it. The pointer stays owned here and must not be deleted.
EnginePort* bindingEnginePort() {
  static BindingEngine engine;
  return &engine;
}

}  // namespace vmkengine
