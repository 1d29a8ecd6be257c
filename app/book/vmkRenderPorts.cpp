// Default ports: the engine and converter libraries when the build links
// them, otherwise stand-ins that fail every call the way a missing library
// would, so that pages still come out with their failures shown.
#include "vmkConverterPorts.h"
#include "vmkEnginePort.h"

#ifdef LL_HAVE_VMKIMAGE
#include <vmkimage/vmkimage.h>
#endif
#ifdef LL_HAVE_VMKMET
#include <vmkmet/vmkmet.h>
#endif
#ifdef LL_HAVE_VMKTABLE
#include <vmktable/vmktable.h>
#endif

#ifdef LL_HAVE_VMKWAM
namespace vmkengine {
EnginePort* bindingEnginePort();
}
#endif

namespace vmkengine {
namespace {
constexpr short kNoEngine = -1;

class MissingEngine final : public EnginePort {
public:
  short Sopen(BookFields&, short, short, const std::string&, short) override { return kNoEngine; }
  short Bopen(BookFields& f, int, const std::string&) override {
    f.booktoken = 0;
    return kNoEngine;
  }
  int64_t Binfo(BookFields&, int) override { return 0; }
  short Close(BookFields&, int) override { return kNoEngine; }
  int Sclose(BookFields&, int) override { return kNoEngine; }
  short Qrytopic(BookFields&, int) override { return kNoEngine; }
  short Reflink(BookFields&, int, int, const std::string&) override { return kNoEngine; }
  short Loctopic(TopicFields&, int, short) override { return kNoEngine; }
  short Getln(TopicFields& f, int, int, short) override {
    f.BookLine.clear();
    return 1;
  }
  int Settpcid(TopicFields&, int, const std::string&) override { return kNoEngine; }
  short Htmsk(TopicFields&, int, int) override { return kNoEngine; }
  int Search(BookFields&, int, int, const std::string&, char16_t, char16_t, short, int) override { return -1; }
  int Nxtht(BookFields&, int, int, short) override { return kNoEngine; }
  void Srchclose(int) override {}
};

EnginePort*& current() {
#ifdef LL_HAVE_VMKWAM
  static EnginePort* port = bindingEnginePort();
#else
  static MissingEngine missing;
  static EnginePort* port = &missing;
#endif
  return port;
}
}  // namespace

EnginePort* enginePort() { return current(); }
void setEnginePort(EnginePort* port) { current() = port; }
}  // namespace vmkengine

namespace vmkconvert {
namespace {
class MissingTable final : public TablePort {
public:
  bool insertTableText(const QString& table, const QString& text) override {
    // Without the converter a table shows as the lines it was drawn with.
    QString line = text;
    line.replace(QChar(0x9C), QLatin1Char('|'));
    lines += line + QLatin1Char('\n');
    return true;
  }
  void insertAnchor(const QString&, int) override {}
  void setIsInFigure(bool) override {}
  void setIsInLblbox(bool) override {}
  int getTableHTML(bool, int, QString& html) override {
    html = QStringLiteral("<PRE>") + lines + QStringLiteral("</PRE>");
    lines.clear();
    return -1;
  }

private:
  QString lines;
};

// Bi-level pictures through vmkimage when it is built; metafiles have no
// outside filter on this system, so their translation fails.
class LibraryPictures final : public PicturePort {
public:
  int cdpds_convert(const QString& in, qint64 size, const QString& out, int unused) override {
#ifdef LL_HAVE_VMKIMAGE
    return vmkimage::cdpds_convert(in.toStdString(), size, out.toStdString(), unused);
#else
    return -2;
#endif
  }
  int gTranslate(const QString& in, const QString& out, int importType, int exportType) override {
#ifdef LL_HAVE_VMKMET
    return vmkmet::gTranslate(in.toStdString(), out.toStdString(), importType, exportType);
#else
    return -1;
#endif
  }
};

#ifdef LL_HAVE_VMKTABLE
// Lines cross as UTF-8: the rule codes and cell markers as C2 90 to C2 9C.
class LibraryTable final : public TablePort {
public:
  bool insertTableText(const QString& table, const QString& text) override {
    return vmktable::insertTableText(table.toStdString(), text.toStdString());
  }
  void insertAnchor(const QString& openers, int count) override { vmktable::insertAnchor(openers.toStdString(), count); }
  void setIsInFigure(bool on) override { vmktable::setIsInFigure(on); }
  void setIsInLblbox(bool on) override { vmktable::setIsInLblbox(on); }
  int getTableHTML(bool preformatted, int sizeCode, QString& html) override {
    std::string out;
    const int rc = vmktable::getTableHTML(out, preformatted, sizeCode);
    if (rc != vmktable::kNoMemory) html = QString::fromStdString(out);
    return rc;
  }
};
#endif

TablePort*& table() {
#ifdef LL_HAVE_VMKTABLE
  static LibraryTable missing;
#else
  static MissingTable missing;
#endif
  static TablePort* port = &missing;
  return port;
}
PicturePort*& pictures() {
  static LibraryPictures missing;
  static PicturePort* port = &missing;
  return port;
}
}  // namespace

TablePort* tablePort() { return table(); }
std::unique_lock<std::recursive_mutex> tableTurn() {
  static std::recursive_mutex turn;
  return std::unique_lock<std::recursive_mutex>(turn);
}
void setTablePort(TablePort* port) { table() = port; }
PicturePort* picturePort() { return pictures(); }
void setPicturePort(PicturePort* port) { pictures() = port; }
}  // namespace vmkconvert
