// The engine port over libvmkwam's binding entry points.
#include <vmkwam/binding.h>
#include <utility>
#include <vmkwam/vmkwam.h>

#include "vmkEnginePort.h"

namespace vmkengine {
namespace {

template <typename From, typename To>
void copyFields(const From& from, To& to) {
  to.stoken = from.stoken;
  to.booktoken = from.booktoken;
  to.searchtoken = from.searchtoken;
  to.jLanguage = from.jLanguage;
  to.jVersion = from.jVersion;
  to.jTitle = from.jTitle;
  to.jStitle = from.jStitle;
  to.jCopyright = from.jCopyright;
  to.jSecurity = from.jSecurity;
  to.jDate = from.jDate;
  to.jAuthor = from.jAuthor;
  to.jDocnum = from.jDocnum;
  to.jBuildDate = from.jBuildDate;
}

// Runs one binding call on a copy of the fields and copies the results back.
template <typename F>
auto onBook(BookFields& fields, F call) {
  vmkwam::BookFields f;
  copyFields(fields, f);
  auto rc = call(f);
  copyFields(f, fields);
  return rc;
}

template <typename F>
auto onTopic(TopicFields& fields, F call) {
  // The buffers travel both ways instead of being copied for every line.
  vmkwam::TopicFields f{std::move(fields.BookLine), std::move(fields.TableLine), std::move(fields.jMask),
                        fields.tableLineWanted};
  auto rc = call(f);
  fields.BookLine = std::move(f.BookLine);
  fields.TableLine = std::move(f.TableLine);
  fields.jMask = std::move(f.jMask);
  return rc;
}

class BindingEngine final : public EnginePort {
public:
  short Sopen(BookFields& b, short kb, short cp, const std::string& tableSpec, short value) override {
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
  int Search(BookFields& b, int session, int book, const std::string& request, char16_t queryOption,
             char16_t focus, short resultType, int search) override {
    return onBook(b, [&](auto& f) {
      return vmkwam::Wrap_Vrk_Search(f, session, book, request, queryOption, focus, resultType, search);
    });
  }
  int Nxtht(BookFields& b, int book, int search, short first) override {
    return onBook(b, [&](auto& f) { return vmkwam::Wrap_Vrk_Nxtht(f, book, search, first); });
  }
  void Srchclose(int search) override { Vrk_Srchclose(0, search); }
};

}  // namespace

EnginePort* bindingEnginePort() {
  static BindingEngine engine;
  return &engine;
}

}  // namespace vmkengine
