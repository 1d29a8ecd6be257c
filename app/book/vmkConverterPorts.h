#pragma once
// The converter libraries as the topic reader and the picture code call
// them: the table converter keeps one table in progress per process, the
// picture converters turn a raw picture file into a GIF or metafile.
#include <QString>
#include <mutex>

namespace vmkconvert {

class TablePort {
public:
  virtual ~TablePort() = default;
  virtual bool insertTableText(const QString& tableLine, const QString& textLine) = 0;
  virtual void insertAnchor(const QString& openers, int closerCount) = 0;
  virtual void setIsInFigure(bool on) = 0;
  virtual void setIsInLblbox(bool on) = 0;
  // Builds the table in progress into html and resets it; 0 table,
  // -1 preformatted form, -2 no memory.
  virtual int getTableHTML(bool preformatted, int sizeCode, QString& html) = 0;
};

class PicturePort {
public:
  virtual ~PicturePort() = default;
  // Bi-level picture data to GIF; 0 on success.
  virtual int cdpds_convert(const QString& in, qint64 size, const QString& out, int unused) = 0;
  // Metafile translation through the outside filters; 0 on success.
  virtual int gTranslate(const QString& in, const QString& out, int importType, int exportType) = 0;
};

// Process-wide ports: the converter libraries; tests install their own,
// and nullptr goes back to the libraries.
TablePort* tablePort();
// The table converter builds one table at a time for the whole process: a
// reader holds this turn from a table's first line to its end, so that
// readers on other threads cannot add lines to its table.
std::unique_lock<std::recursive_mutex> tableTurn();
void setTablePort(TablePort* port);
PicturePort* picturePort();
void setPicturePort(PicturePort* port);

}  // namespace vmkconvert
