// Default ports: the engine and converter libraries. Tests install their
// own ports in their place.
#include <vmkimage/vmkimage.h>
#include <vmkmet/vmkmet.h>
#include <vmktable/vmktable.h>

#include "vmkConverterPorts.h"
#include "vmkEnginePort.h"

namespace vmkengine {
EnginePort* bindingEnginePort();

namespace {
EnginePort*& current() {
  // Set on the first call, so the default port is fetched when first needed and not during static
  // initialization.
  static EnginePort* port = bindingEnginePort();
  return port;
}
}  // namespace

EnginePort* enginePort() { return current(); }
// Null brings the default back. Only the pointer is stored, so the caller keeps ownership and the
// port must outlive its use here.
void setEnginePort(EnginePort* port) { current() = port ? port : bindingEnginePort(); }
}  // namespace vmkengine

namespace vmkconvert {
namespace {

// Bi-level pictures through vmkimage; metafiles through vmkmet's outside
// filters.
class LibraryPictures final : public PicturePort {
public:
  int cdpds_convert(const QString& in, qint64 size, const QString& out, int unused) override {
    // toStdString gives UTF-8, so the libraries receive paths in that encoding whatever the
    // locale.
    return vmkimage::cdpds_convert(in.toStdString(), size, out.toStdString(), unused);
  }
  int gTranslate(const QString& in, const QString& out, int importType, int exportType) override {
    return vmkmet::gTranslate(in.toStdString(), out.toStdString(), importType, exportType);
  }
};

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
    // Out of memory leaves the caller's html as it was; with any other result, errors included, it
    // is replaced by what the library put in out.
    if (rc != vmktable::kNoMemory) html = QString::fromStdString(out);
    return rc;
  }
};

// The defaults live as long as the program, so the pointers below can refer to them and nothing
// deletes them.
LibraryTable libraryTable;
LibraryPictures libraryPictures;

TablePort*& table() {
  static TablePort* port = &libraryTable;
  return port;
}
PicturePort*& pictures() {
  static PicturePort* port = &libraryPictures;
  return port;
}
}  // namespace

TablePort* tablePort() { return table(); }
// Swaps the pointer without taking tableTurn(), so a swap is not held back by a thread that has
// the turn.
void setTablePort(TablePort* port) { table() = port ? port : &libraryTable; }
// Hands the caller a lock already taken; the turn lasts until that object is destroyed, so it must
// be kept in a named variable. The mutex is recursive, so a thread that holds the turn may ask
// again without blocking itself. tablePort() does not take it: callers must do so themselves.
std::unique_lock<std::recursive_mutex> tableTurn() {
  static std::recursive_mutex turn;
  return std::unique_lock<std::recursive_mutex>(turn);
}
PicturePort* picturePort() { return pictures(); }
void setPicturePort(PicturePort* port) { pictures() = port ? port : &libraryPictures; }
}  // namespace vmkconvert
