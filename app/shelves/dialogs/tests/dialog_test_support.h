// Helpers of the shelf dialogs' tests: the system folder, a private user
// folder, small books written by the book writer, widgets found by name.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include "QDShelf.h"
#include "bookwriter.h"
#include "shelfsave.h"

namespace dlgtest {

inline QString sysDir() { return QString::fromLocal8Bit(std::getenv("LL_SYS_DIR")) + QLatin1Char('/'); }

inline void startCatalogs() {
  static bool started = [] {
    QDShelf::initialize(sysDir().toStdString(), "UTF-8");
    return true;
  }();
  (void)started;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A one-topic book with the header values given (empty ones left out).
struct BookHeader {
  std::string title, stitle, docnum, author;
  std::string date = "03/15/24", time = "09:30:00";
};
inline void writeBook(const QString& path, const BookHeader& h) {
  namespace bw = lumeleaf::bookwriter;
  bw::BookDescription d;
  d.date = h.date;
  d.time = h.time;
  auto add = [&d](const char* key, const std::string& v) {
    if (!v.empty()) d.header.push_back(bw::BookLine::fromText(key + v));
  };
  add("CTITLE=", h.title);
  add("CSTITLE=", h.stitle);
  add("CAUTHOR=", h.author);
  add("CDOCNUM=", h.docnum);
  d.topics = {bw::BookTopic{{bw::BookLine::fromText("SHT1"), bw::BookLine::fromText("ST First"),
                             bw::BookLine::fromText(" Some words of the first topic.")}}};
  bw::writeBookFile(d, path.toStdString());
}

template <typename W>
W* child(QObject& parent, const char* name) {
  W* w = parent.findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// A dialog's save runs on a worker: a click waits until it has ended and
// what follows it has been shown.
inline void click(QObject& parent, const char* name) {
  if (auto* b = child<QAbstractButton>(parent, name)) b->click();
  if (auto* dialog = qobject_cast<QDialog*>(&parent)) shelfsave::waitForSave(*dialog);
}

// A dialog whose save is running: busy, closed to input, and not closed.
inline void expectBusyWhileSaving(QDialog& d) {
  EXPECT_TRUE(shelfsave::saving(d));
  EXPECT_EQ(d.cursor().shape(), Qt::WaitCursor);
  EXPECT_FALSE(d.isEnabled());
  d.show();
  EXPECT_FALSE(d.close());
  EXPECT_TRUE(d.isVisible());
}

// xmllint's own verdict on a written catalog; an XML catalog maps the DTD
// address to the laid-out DTD, so nothing is fetched.
inline bool xmllintValid(const QString& file, const QString& scratchDir) {
  const QString map = scratchDir + QStringLiteral("/xmlcatalog.xml");
  writeFile(map, "<?xml version=\"1.0\"?>\n<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">\n"
                 "<system systemId=\"http://dtd.lumeleaf.invalid/epubs/df/qdx0100.dtd\" uri=\"file://" +
                     sysDir().toUtf8() + "qdx0100.dtd\"/>\n</catalog>\n");
  const std::string cmd = "XML_CATALOG_FILES='" + map.toStdString() + "' xmllint --noout --valid --nonet '" +
                          file.toStdString() + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace dlgtest

// Widgets need an application; one per test program.
#define DIALOG_TEST_MAIN                            \
  int main(int argc, char** argv) {                 \
    QApplication app(argc, argv);                   \
    ::testing::InitGoogleTest(&argc, argv);         \
    return RUN_ALL_TESTS();                         \
  }
