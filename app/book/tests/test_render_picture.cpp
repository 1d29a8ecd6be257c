// Pictures: the picture directory of a book file, the cache names, the
// conversion and web-image paths, sizes, and pictures inside topic pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "render_test_support.h"
#include "ui/scriptedui.h"
#include "fs/safereplace.h"
#include "vmkMemoryFiles.h"
#include "vmkjXPicture.h"
#include "vmkjtopic.h"

namespace {

QByteArray ebcdicName(const QString& name) {
  QByteArray out(8, char(0x40));  // blank-padded
  for (int i = 0; i < name.size() && i < 8; ++i) {
    const char c = name.at(i).toLatin1();
    unsigned char e = 0x4B;  // '.'
    if (c >= 'A' && c <= 'I') e = 0xC1 + (c - 'A');
    if (c >= 'J' && c <= 'R') e = 0xD1 + (c - 'J');
    if (c >= 'S' && c <= 'Z') e = 0xE2 + (c - 'S');
    if (c >= 'a' && c <= 'i') e = 0x81 + (c - 'a');
    if (c >= 'j' && c <= 'r') e = 0x91 + (c - 'j');
    if (c >= 's' && c <= 'z') e = 0xA2 + (c - 's');
    if (c >= '0' && c <= '9') e = 0xF0 + (c - '0');
    if (c == '/') e = 0x61;
    out[i] = char(e);
  }
  return out;
}

void put32(QByteArray& b, qsizetype at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
}

struct Picture {
  QString name;
  unsigned char type;  // 0xC9 bi-level, 0xD4 metafile, 0xC7 drawing, 0 web image
  QByteArray data;
  QString info;  // web images: the information text
};

// A book file holding only what the picture code reads:
//   bytes 0-1   N = 1 (the header page is file page 1)
//   bytes 4-7   P, the picture count
//   byte 280    table A (P entries of 16 bytes), then table B, then table C
//   4096 + 9/10 the layout pair (L1, L2)
//   8192 ...    picture data and information texts
// Conversion layouts fill table A, or table B for (1, 3); the web-image
// layout (1, 0) fills table B (length, offset) and the sorted table C.
QByteArray pictureBook(int l1, int l2, std::vector<Picture> pictures) {
  const quint32 p = quint32(pictures.size());
  QByteArray b(8192, '\0');
  b[1] = 1;
  put32(b, 4, p);
  b[4096 + 9] = char(l1);
  b[4096 + 10] = char(l2);
  std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& c) { return a.name < c.name; });
  const bool web = l1 == 1 && l2 == 0;
  const qsizetype table = 280 + ((l1 == 1 && l2 == 3) || web ? 16 * p : 0);
  for (quint32 i = 0; i < p; ++i) {
    const Picture& pic = pictures[i];
    const quint32 dataAt = quint32(b.size());
    b += pic.data;
    const qsizetype e = table + 16 * i;
    b.replace(e, 8, ebcdicName(pic.name));
    if (web) {
      put32(b, e + 8, quint32(pic.data.size()));
      put32(b, e + 12, dataAt);
      const quint32 infoAt = quint32(b.size());
      for (QChar c : pic.info) {
        b += char(c.unicode() >> 8);
        b += char(c.unicode() & 0xFF);
      }
      const qsizetype c = 280 + 32 * p + 16 * i;
      b.replace(c, 8, ebcdicName(pic.name));
      put32(b, c + 8, quint32(pic.info.size() * 2));
      put32(b, c + 12, infoAt);
    } else {
      put32(b, e + 8, quint32(pic.data.size()));  // 24-bit length after the type byte
      b[e + 8] = char(pic.type);
      put32(b, e + 12, dataAt);
    }
  }
  return b;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void dlgWrite(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

QByteArray shapesMmr() {
  return fileBytes(qEnvironmentVariable("LL_SOURCE_DIR") + QStringLiteral("/render/image/tests/fixtures/shapes.mmr"));
}

QByteArray png(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}

struct PictureFixture : ::testing::Test {
  llui::ScriptedUi ui;
  QTemporaryDir dir;
  QString user, bookPath;
  vmkjXPicture pictures;
  void SetUp() override {
    ensureApp();
    user = dir.path() + QStringLiteral("/user/");
    QDir().mkpath(user);
    pictures.setUserDataDirectory(user);
  }
  void writeBook(const QByteArray& bytes, const QString& name = QStringLiteral("PICS.BOO")) {
    bookPath = dir.path() + QLatin1Char('/') + name;
    QFile f(bookPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QString base(const QString& picture) const { return vmkjXPicture::cacheBaseName(user, picture, bookPath); }
};

}  // namespace

TEST_F(PictureFixture, BiLevelPictureConvertsToGifInTheCache) {
  const QByteArray mmr = shapesMmr();
  ASSERT_FALSE(mmr.isEmpty());
  writeBook(pictureBook(0, 0, {{QStringLiteral("FIG1"), 0xC9, mmr, {}}}));
  ASSERT_EQ(pictures.getPicture(bookPath, QStringLiteral("FIG1"), QSize(800, 600)), 0) << pictures.errorMessage.toStdString();
  const QString gif = base(QStringLiteral("FIG1")) + QStringLiteral(".gif");
  EXPECT_EQ(pictures.getPictureLocName(), gif);
  EXPECT_TRUE(gif.startsWith(user + QStringLiteral("cache/FIG1_")));
  // The size read from the GIF header agrees with Qt's own reader.
  const QImage image(gif);
  ASSERT_FALSE(image.isNull());
  ASSERT_TRUE(pictures.picSize.has_value());
  EXPECT_EQ(pictures.picSize->size(), image.size());
  EXPECT_EQ(fileBytes(base(QStringLiteral("FIG1")) + QStringLiteral(".mmr")), mmr);
  // Found in the cache the next time.
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("FIG1"), QSize(800, 600)), 11);
  // A fresh conversion on request goes to the "_low" names and clears the request.
  pictures.lowResolution = true;
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("FIG1"), QSize(800, 600)), 0);
  EXPECT_FALSE(pictures.lowResolution);
  EXPECT_EQ(pictures.getPictureLocName(), base(QStringLiteral("FIG1")) + QStringLiteral("_low.gif"));
}

TEST_F(PictureFixture, LayoutPairChoosesTheTable) {
  const QByteArray mmr = shapesMmr();
  struct Case {
    int l1, l2;
    qint64 expected;
    const char* message;
  } cases[] = {
      {1, 3, 0, ""}, {0, 0, 0, ""}, {0, 7, 0, ""}, {2, 3, 0, ""},
      {2, 0, -1, "Unknown Book Architecture."}, {1, 5, -1, "Unknown Book Architecture."},
  };
  for (const Case& c : cases) {
    QDir(user + QStringLiteral("cache")).removeRecursively();
    // Table A and table B would both serve a conversion; only the chosen one
    // holds the picture.
    writeBook(pictureBook(c.l1, c.l2, {{QStringLiteral("FIG1"), 0xC9, mmr, {}}}));
    EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("FIG1"), QSize()), c.expected) << c.l1 << "," << c.l2;
    if (c.expected != 0) {
      EXPECT_EQ(pictures.errorMessage, QLatin1String(c.message));
    }
  }
}

TEST_F(PictureFixture, NamesMatchExactlyAfterTrimming) {
  writeBook(pictureBook(0, 0, {{QStringLiteral("FIG1"), 0xC9, shapesMmr(), {}}}));
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("fig1"), QSize()), -1);
  EXPECT_EQ(pictures.errorMessage, QStringLiteral("Unable to locate picture."));
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("FIG1"), QSize()), 0);
}

TEST_F(PictureFixture, MetafileWithoutFilterIsABrokenPicture) {
  writeBook(pictureBook(0, 0, {{QStringLiteral("MET1"), 0xD4, QByteArray(40, 'm'), {}}}));
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("MET1"), QSize()), -1);
  EXPECT_EQ(pictures.errorMessage, QStringLiteral("Graphics conversion not supported."));
  EXPECT_TRUE(QFileInfo::exists(base(QStringLiteral("MET1")) + QStringLiteral(".met")));
  // Asked again, the raw file is translated again rather than shown as a GIF.
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("MET1"), QSize()), -1);
  EXPECT_TRUE(ui.calls.isEmpty());
}

TEST_F(PictureFixture, WebImagesAreCopiedWithTheirSize) {
  const QByteArray image = png(30, 20);
  writeBook(pictureBook(1, 0, {{QStringLiteral("LOGO"), 0, image, QStringLiteral("type=\"image/png\"width=\"50%\"height=\"40\"")},
                               {QStringLiteral("ALPHA"), 0, png(5, 5), QStringLiteral("type=\"image/png\"")},
                               {QStringLiteral("ZED"), 0, png(5, 5), QStringLiteral("type=\"text/plain\"")}}));
  ASSERT_EQ(pictures.getPicture(bookPath, QStringLiteral("LOGO"), QSize(800, 600)), 0);
  EXPECT_EQ(pictures.getPictureLocName(), base(QStringLiteral("LOGO")) + QStringLiteral(".png"));
  EXPECT_EQ(fileBytes(pictures.getPictureLocName()), image);
  EXPECT_EQ(pictures.picSize, QRect(0, 0, 400, 40));
  ASSERT_EQ(pictures.getPicture(bookPath, QStringLiteral("ALPHA"), QSize(800, 600)), 0);
  EXPECT_FALSE(pictures.picSize.has_value());
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("ZED"), QSize(800, 600)), -3);
  EXPECT_EQ(pictures.errorMessage, QStringLiteral("Bad mime type formatin picture."));
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("NONE"), QSize(800, 600)), -2);
  EXPECT_EQ(pictures.errorMessage, QStringLiteral("Unable to locate picture."));
  // Once copied, the image is found in the cache.
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("LOGO"), QSize(800, 600)), 11);
  // A picture link's low-resolution request takes the web image as it is.
  pictures.lowResolution = true;
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("LOGO"), QSize(800, 600)), 0)
      << pictures.errorMessage.toStdString();
  EXPECT_FALSE(pictures.lowResolution);
  EXPECT_EQ(fileBytes(pictures.getPictureLocName()), image);
}

// A picture in the cache is taken only when this reader made it from the
// book file as it is now. A file of its name made from an older version of
// the book, for another book whose cache name is the same, or by another
// program (in a cache that refuses writing) is made again from the book, in
// memory where the cache refuses it; so is a raw picture file of the name.
TEST_F(PictureFixture, ACachedPictureIsUsedOnlyWhenMadeFromTheBookAsItIsNow) {
  const QByteArray older = png(30, 20), current = png(12, 8);
  const QString info = QStringLiteral("type=\"image/png\"");
  const auto webBook = [&](const QByteArray& image) { return pictureBook(1, 0, {{QStringLiteral("LOGO"), 0, image, info}}); };
  const auto convertedBook = pictureBook(0, 0, {{QStringLiteral("FIG1"), 0xC9, shapesMmr(), {}}});
  // The GIF that the bi-level picture converts to, made in a clean cache.
  writeBook(convertedBook);
  ASSERT_EQ(pictures.getPicture(bookPath, QStringLiteral("FIG1"), QSize()), 0);
  const QByteArray convertedGif = fileBytes(pictures.getPictureLocName());
  ASSERT_FALSE(convertedGif.isEmpty());

  struct Row {
    const char* what;
    QString picture;
    // Writes the book and leaves the cache as the row needs it, using
    // `mine` for what this reader made before.
    std::function<void(vmkjXPicture& mine)> arrange;
    qint64 rc;
    QByteArray shown;
    bool inMemory;
  };
  const Row rows[] = {
      {"made here from the book as it is: used as it is", QStringLiteral("LOGO"),
       [&](vmkjXPicture& mine) {
         writeBook(webBook(current));
         ASSERT_EQ(mine.getPicture(bookPath, QStringLiteral("LOGO"), QSize()), 0);
       },
       11, current, false},
      {"made here from an older version of the book", QStringLiteral("LOGO"),
       [&](vmkjXPicture& mine) {
         writeBook(webBook(older));
         ASSERT_EQ(mine.getPicture(bookPath, QStringLiteral("LOGO"), QSize()), 0);
         writeBook(webBook(current));  // the new version, in place of the old
       },
       0, current, false},
      {"made by another reader for another book of the same cache name", QStringLiteral("LOGO"),
       [&](vmkjXPicture&) {
         QDir(dir.path()).mkpath(QStringLiteral("x"));
         writeBook(webBook(older), QStringLiteral("x/PICS.BOO"));
         vmkjXPicture other;
         other.setUserDataDirectory(user);
         ASSERT_EQ(other.getPicture(bookPath, QStringLiteral("LOGO"), QSize()), 0);
         writeBook(webBook(current), QStringLiteral("x_PICS.BOO"));
         ASSERT_EQ(base(QStringLiteral("LOGO")) + QStringLiteral(".png"), other.getPictureLocName());
       },
       0, current, false},
      {"another's file in a cache that refuses writing", QStringLiteral("LOGO"),
       [&](vmkjXPicture&) {
         writeBook(webBook(current));
         QDir().mkpath(user + QStringLiteral("cache"));
         dlgWrite(base(QStringLiteral("LOGO")) + QStringLiteral(".png"), older);
         llfs::failNextForTesting(llfs::Step::Create, EACCES);
       },
       0, current, true},
      {"another's GIF and raw file of a converted picture", QStringLiteral("FIG1"),
       [&](vmkjXPicture&) {
         writeBook(convertedBook);
         QDir().mkpath(user + QStringLiteral("cache"));
         dlgWrite(base(QStringLiteral("FIG1")) + QStringLiteral(".gif"), older);
         dlgWrite(base(QStringLiteral("FIG1")) + QStringLiteral(".mmr"), "not this book's picture");
       },
       0, convertedGif, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(user);
    auto memory = std::make_shared<vmkbook::MemoryFiles>();
    vmkjXPicture mine;
    mine.setUserDataDirectory(user);
    mine.setMemoryFiles(memory);
    row.arrange(mine);
    EXPECT_EQ(mine.getPicture(bookPath, row.picture, QSize()), row.rc) << mine.errorMessage.toStdString();
    llfs::clearFailureForTesting();
    const QString shown = mine.getPictureLocName();
    EXPECT_EQ(memory->contains(shown), row.inMemory);
    EXPECT_EQ(memory->read(shown).value_or(fileBytes(shown)), row.shown);
    // Another's file in a cache that refused writing stays as it was.
    if (row.inMemory) EXPECT_EQ(fileBytes(shown), older);
  }
}

TEST_F(PictureFixture, CraftedNamesStayInsideTheCache) {
  writeBook(pictureBook(1, 0, {{QStringLiteral("A"), 0, png(2, 2), QStringLiteral("type=\"image/../../../evil\"")},
                               {QStringLiteral("B"), 0, png(2, 2), QStringLiteral("type=\"image/x\\evil\"")},
                               {QStringLiteral("C/../D"), 0, png(2, 2), QStringLiteral("type=\"image/png\"")}}));
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("A"), QSize()), -3);
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("B"), QSize()), -3);
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("C/../D"), QSize()), -1);
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral(".."), QSize()), -1);
  // Nothing was written anywhere but the cache folder.
  const QStringList top = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  EXPECT_EQ(top, (QStringList{QStringLiteral("PICS.BOO"), QStringLiteral("user")}));
  EXPECT_EQ(QDir(user).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("cache")});
  EXPECT_TRUE(QDir(user + QStringLiteral("cache")).isEmpty());
}

TEST_F(PictureFixture, DamagedDirectoriesFailWithoutReadingOutside) {
  QByteArray hugeCount = pictureBook(0, 0, {{QStringLiteral("FIG1"), 0xC9, shapesMmr(), {}}});
  put32(hugeCount, 4, 0x7FFFFFFF);
  writeBook(hugeCount);
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("FIG1"), QSize()), -1);

  QByteArray badOffset = pictureBook(0, 0, {{QStringLiteral("FIG1"), 0xC9, shapesMmr(), {}}});
  put32(badOffset, 280 + 12, 0x7FFFFF00);
  writeBook(badOffset);
  ui.calls.clear();
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("FIG1"), QSize()), -1);
  ASSERT_EQ(ui.calls.size(), 1);
  EXPECT_EQ(ui.calls.at(0).text, QStringLiteral("Error creating picture file."));

  QByteArray webBad = pictureBook(1, 0, {{QStringLiteral("W"), 0, png(2, 2), QStringLiteral("type=\"image/png\"")}});
  put32(webBad, 280 + 16 + 8, 0xFFFFFFF0);  // image length far beyond the file
  writeBook(webBad);
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("W"), QSize()), -3);

  QByteArray shortBook(100, '\0');
  shortBook[1] = 1;  // the header page would be file page 1: past the end
  writeBook(shortBook);
  EXPECT_EQ(pictures.getPicture(bookPath, QStringLiteral("FIG1"), QSize()), -1);
  EXPECT_EQ(pictures.errorMessage, QStringLiteral("Error converting picture."));
}

TEST(RenderPicture, Scaling) {
  vmkjXPicture p;
  const QRect min(0, 0, 200, 200), max(0, 0, 500, 500);
  EXPECT_EQ(p.scalePicSize(min, max, QRect(0, 0, 300, 300)), QRect(0, 0, 300, 300));
  EXPECT_EQ(p.scalePicSize(min, max, QRect(0, 0, 1000, 500)), QRect(0, 0, 500, 250));
  EXPECT_EQ(p.scalePicSize(min, max, QRect(0, 0, 100, 50)), QRect(0, 0, 200, 100));
  EXPECT_EQ(p.picWidth, 100);
}

TEST_F(PictureFixture, PicturesInsideTopicPages) {
  FakeEngine engine;
  RecordingTable table;
  writeBook(pictureBook(0, 0, {{QStringLiteral("FIG1"), 0xC9, shapesMmr(), {}},
                               {QStringLiteral("MET1"), 0xD4, QByteArray(8, 'm'), {}}}));
  engine.books[bookPath.toStdString()].topics = {
      {}, {{QStringLiteral("CSELECT  1 4 PICFIG1 6 4 PICMET1")}, {QStringLiteral(" See1 See2")}}};
  vmkengine::BookFields f;
  ASSERT_EQ(engine.Bopen(f, 7, bookPath.toStdString()), 0);
  vmkjtopic reader(bookPath, QSize(800, 600), user);
  reader.resetFontSize(QStringLiteral("14"));
  ASSERT_EQ(reader.getTopic(9, 1, true, false), 0);
  const QString line = reader.Body.join(QString());
  const QImage gif(base(QStringLiteral("FIG1")) + QStringLiteral(".gif"));
  ASSERT_FALSE(gif.isNull());
  const QString img = QStringLiteral("<IMG SRC=\"file://") + base(QStringLiteral("FIG1")) + QStringLiteral(".gif\" HEIGHT=") +
                      QString::number(gif.height()) + QStringLiteral(" WIDTH=") + QString::number(gif.width()) +
                      QStringLiteral(" HSPACE=20 BORDER=0></A>");
  EXPECT_TRUE(line.startsWith(QStringLiteral("<A HREF=\"REF:PICFIG1\">See1") + img)) << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("broken.gif\" HEIGHT=30 WIDTH=30 HSPACE=10 BORDER=0><FONT COLOR=RED> Unable to "
                                           "display See2: Graphics conversion not supported.</FONT>")))
      << line.toStdString();
  const PageLinks links = readLinks(line);
  EXPECT_EQ(links.hrefs, QStringList{QStringLiteral("REF:PICFIG1")});

  // The next page finds the picture in the cache and keeps its size.
  reader.reset();
  ASSERT_EQ(reader.getTopic(9, 1, true, false), 0);
  EXPECT_EQ(reader.Body.join(QString()), line);
}

TEST_F(PictureFixture, PictureWindowAndItsFailure) {
  writeBook(pictureBook(0, 0, {{QStringLiteral("FIG1"), 0xC9, shapesMmr(), {}}}));
  ASSERT_EQ(pictures.getPicture(bookPath, QStringLiteral("FIG1"), QSize()), 0);
  pictures.showPic(nullptr, QRect(0, 0, 300, 200));
  EXPECT_TRUE(pictures.isOpen());
  QDialog* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == QStringLiteral("KWD Lumeleaf Reader Image")) window = qobject_cast<QDialog*>(w);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), QSize(310, 230));
  window->reject();  // what Escape does
  EXPECT_FALSE(pictures.isOpen());

  vmkjtopic reader(bookPath, QSize(), user);
  reader.getPicture(bookPath, QStringLiteral("NOPE"), QSize());
  reader.showPic(nullptr, QStringLiteral("NOPE"));
  ASSERT_EQ(ui.calls.size(), 1);
  EXPECT_EQ(ui.calls.at(0).title, QStringLiteral("Error"));
  EXPECT_EQ(ui.calls.at(0).text, QStringLiteral("Unable to show picture: Unable to locate picture."));
}
