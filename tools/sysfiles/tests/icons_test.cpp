// The icons of the system folder as giflib reads them back, their text
// sources, and the library window's default settings file.
#include <gtest/gtest.h>
#include <gif_lib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "icon_gif.h"
#include "icon_source.h"

namespace fs = std::filesystem;
using namespace lumeleaf::sysfiles;

namespace {

std::string env(const char* name) {
  // An unset variable means the working directory.
  const char* v = std::getenv(name);
  return v ? v : ".";
}
std::string sysDir() { return env("LL_SYS_DIR"); }
std::string sourceDir() { return env("LL_SOURCE_DIR") + "/tools/sysfiles"; }

// A file that cannot be opened gives an empty string and no error, so the callers' own checks have
// to notice it. Binary mode keeps carriage returns, which the settings test looks for.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every icon a window or page of the system names, with its size.
const std::map<std::string, std::pair<int, int>>& expectedIcons() {
  // Built on the first call and kept, so the returned reference stays valid for the loops over it.
  static const std::map<std::string, std::pair<int, int>> icons = [] {
    std::map<std::string, std::pair<int, int>> m;
    for (const char* name :
         {"abook", "actn091", "actn132", "actn133", "actn134", "bmdnx", "bookmark", "bullets", "cdnx", "closedbks",
          "closedqdx", "copy", "creatnot", "cut", "delete", "Directory", "File", "HardDrive", "help", "import",
          "indexedBook", "indexedSearch", "left3white", "listotop", "mldnx", "newbookshelf", "NewFolder", "nextsrch",
          "nexttop", "noDot", "note", "notelist", "openbks", "openbook", "openqdx", "paste", "plugpdf", "prevsrch",
          "prevtop", "prnttext", "revision", "right3white", "savenote", "searchexact", "searchfuzzy", "searchnocase",
          "shelveswin", "smallsearch", "srchres", "star", "topsseen", "TreeClosed", "TreeOpen", "UpFolder",
          "vwicn039", "vwicn040", "vwicn111", "vwicn112"})
      m[name] = {16, 16};
    m["broken"] = {30, 30};  // the topic pages show it at 30 by 30
    return m;
  }();
  return icons;
}

// transparent is -1 for none, as in Icon, so the two compare directly.
struct Decoded {
  int width = 0, height = 0, transparent = -1;
  std::vector<Rgb> colours;
  std::vector<uint8_t> pixels;
};

// Reads a GIF file with giflib's own decoder.
Decoded decode(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) throw std::runtime_error(path + ": " + GifErrorString(error));
  Decoded d;
  // The handle is closed before the throw, because nothing else owns it.
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount != 1) {
    DGifCloseFile(gif, &error);
    throw std::runtime_error(path + ": not one image");
  }
  const SavedImage& image = gif->SavedImages[0];
  // An image's own colour table takes precedence over the global one. encodeGif writes only the
  // global table.
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  d.width = gif->SWidth;
  d.height = gif->SHeight;
  EXPECT_EQ(image.ImageDesc.Width, d.width) << path;
  EXPECT_EQ(image.ImageDesc.Height, d.height) << path;
  if (map)
    for (int i = 0; i < map->ColorCount; ++i) d.colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  GraphicsControlBlock gcb;
  // The call fails when the image has no graphic control block, and transparent then stays -1.
  if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) d.transparent = gcb.TransparentColor;
  // Copied, since closing the file frees the raster.
  d.pixels.assign(image.RasterBits, image.RasterBits + size_t(d.width) * size_t(d.height));
  DGifCloseFile(gif, &error);
  return d;
}

// The weights add up to 1, so black gives 0 and white 1. Colour 102030 gives about 0.12.
double luminance(Rgb c) { return (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255.0; }

}  // namespace

TEST(SystemIcons, EveryNamedIconIsAGifOfItsSizeWithTheColoursOfItsSource) {
  std::set<std::string> sources;
  for (const auto& entry : fs::directory_iterator(sourceDir() + "/icons"))
    sources.insert(entry.path().stem().string());
  std::set<std::string> expected;
  for (const auto& [name, size] : expectedIcons()) expected.insert(name);
  // Compared as whole sets, so a source without an entry in the list fails just as an entry
  // without a source does.
  EXPECT_EQ(sources, expected);

  for (const auto& [name, size] : expectedIcons()) {
    SCOPED_TRACE(name);
    const std::string path = sysDir() + "/" + name + ".gif";
    // Ends the test at the first missing GIF, since decode would throw on it.
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(readText(path).substr(0, 6), "GIF89a");
    const Decoded gif = decode(path);
    EXPECT_EQ(gif.width, size.first);
    EXPECT_EQ(gif.height, size.second);
    // Pixel for pixel the colours of the text source.
    const Icon icon = readIconFile(sourceDir() + "/icons/" + name + ".txt");
    // The loop below indexes both vectors with one counter, so unequal sizes must stop here.
    ASSERT_EQ(gif.pixels.size(), icon.pixels.size());
    EXPECT_EQ(gif.transparent, icon.transparent);
    for (size_t i = 0; i < icon.pixels.size(); ++i) {
      // With transparent at -1 no pixel is clear, because a byte is never negative. Clear pixels
      // are compared only for being clear; the colour stored for them is never shown.
      const bool clear = int(icon.pixels[i]) == icon.transparent;
      ASSERT_EQ(int(gif.pixels[i]) == gif.transparent, clear) << "pixel " << i;
      if (!clear) {
        // Each index is looked up in its own table, so the colours must agree, not the numbers.
        // at() throws on an index outside the table.
        ASSERT_EQ(gif.colours.at(gif.pixels[i]), icon.palette.at(icon.pixels[i])) << "pixel " << i;
      }
    }
  }
}

TEST(SystemIcons, IconsStandOutOnALightToolBar) {
  for (const auto& [name, size] : expectedIcons()) {
    SCOPED_TRACE(name);
    const Decoded gif = decode(sysDir() + "/" + name + ".gif");
    int opaque = 0, dark = 0;
    for (uint8_t p : gif.pixels) {
      if (int(p) == gif.transparent) continue;
      ++opaque;
      // A grey of 114 gives 0.447 and counts as dark; 115 gives 0.451 and does not.
      if (luminance(gif.colours.at(p)) < 0.45) ++dark;
    }
    if (name == "noDot") {
      // The mark of a tree node without a mark: nothing to see.
      EXPECT_EQ(opaque, 0);
      continue;
    }
    // Something to see, with a dark outline or body that a light grey
    // background cannot swallow.
    EXPECT_GE(opaque, name == "cdnx" ? 20 : 40);
    // Both floors are lower for cdnx, which passes with 20 opaque pixels, 8 of them dark.
    EXPECT_GE(dark, name == "cdnx" ? 8 : 12);
    // Not a solid block: the picture keeps the background around it or has a
    // drawing inside.
    EXPECT_LT(opaque, gif.width * gif.height) << "no transparent pixel";
  }
}

TEST(SystemIcons, WriterRoundTripsPalettesOfEverySize) {
  // One to 256 colours: the colour table grows in powers of two.
  for (int colours : {1, 2, 3, 5, 16, 17, 200, 256}) {
    SCOPED_TRACE(colours);
    Icon icon;
    icon.width = 16;
    icon.height = 16;
    // Red differs in every entry, so a shifted or swapped index shows up as a wrong colour. Blue
    // wraps at 256: entry 200 gets 1400 mod 256, which is 120.
    for (int i = 0; i < colours; ++i) icon.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    // Index 1 rather than 0 shows that the number itself is carried through. One and two colours
    // cover files without a graphic control extension.
    icon.transparent = colours > 2 ? 1 : -1;
    // 256 pixels fill the 16 by 16 icon. With 256 colours each index occurs once; with 200 the
    // last 56 pixels start again at 0.
    for (int i = 0; i < 256; ++i) icon.pixels.push_back(uint8_t(i % colours));
    const std::string path = testing::TempDir() + "/roundtrip.gif";
    writeGifFile(icon, path);
    const Decoded gif = decode(path);
    EXPECT_EQ(gif.transparent, icon.transparent);
    ASSERT_EQ(gif.pixels, icon.pixels);
    // Only the icon's own colours are compared, because the table read back is padded: 5 colours
    // return as 8 entries, 17 as 32.
    for (int i = 0; i < colours; ++i) EXPECT_EQ(gif.colours.at(size_t(i)), icon.palette[size_t(i)]);
  }
  // A default Icon has size 0, no palette and no pixels, so encodeGif refuses it before giflib is
  // opened.
  Icon empty;
  EXPECT_THROW(encodeGif(empty), IconError);
}

TEST(SystemIcons, MalformedSourcesAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"colour K 000000\npixels\nK\n", "pixels before size"},
      {"size 2 1\npixels\n..\n", "line 2: pixels before any colour"},
      {"size 2 1\ncolour K 000000\npixels\nKX\n", "line 4: letter not in the palette: X"},
      {"size 2 1\ncolour K 000000\npixels\nK\n", "line 4: row is not 2 pixels wide"},
      {"size 2 2\ncolour K 000000\npixels\nKK\n", "fewer rows"},
      {"size 2 1\ncolour K 000000\npixels\nKK\nKK\n", "line 5: more rows"},
      {"size 2 1\ncolour K 00000G\n", "line 2: colour must be six hex digits"},
      {"size 2 1\ncolour K 000000\ncolour K 111111\n", "line 3: palette letter used twice"},
      {"size 2 1\ncolour . none\ncolour , none\n", "line 3: only one transparent letter"},
      {"size 0 4\n", "line 1: size out of range"},
      {"size 300 4\n", "line 1: size out of range"},
      {"size x y\n", "line 1: size needs two numbers"},
      {"size 2 1\nshape round\n", "line 2: unknown key: shape"},
      {"size 2 1\ncolour K 000000\n", "no pixels"},
      {"size 2 1\ncolour KK 000000\n", "line 2: palette letter must be one printable character"},
  };
  for (const Case& c : cases) {
    try {
      // A text that is accepted is reported and the remaining cases still run. Any exception other
      // than IconError escapes and fails the test.
      parseIcon(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const IconError& e) {
      // The expected message is a fragment, so the offending text that follows it may be left out,
      // as with "00000G".
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Comments, CR LF line ends and a blank line after the rows are fine.
  const Icon ok = parseIcon("# a dot\r\nsize 2 1\r\ncolour . none\r\ncolour K 102030\r\npixels\r\n.K\r\n\r\n");
  EXPECT_EQ(ok.transparent, 0);
  // Letters get their index in the order of the colour lines: '.' is 0 and K is 1, so the row ".K"
  // becomes 0, 1.
  EXPECT_EQ(ok.pixels, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(ok.palette[1], (Rgb{0x10, 0x20, 0x30}));
}

// The library window's default settings: every key it reads, values that
// its reader takes without falling back to its defaults.
TEST(SystemSettings, LibraryDefaultsHoldEveryKeyWithAValueOfItsKind) {
  std::istringstream in(readText(sysDir() + "/bo.ini"));
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    // Comes first because back() needs a character. Blank lines are therefore refused in this
    // file.
    ASSERT_FALSE(line.empty());
    ASSERT_NE(line.back(), '\r');
    const size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    // Splits at the first '=', so a value may hold further ones. A repeated key has to be caught
    // here, since the map would keep the first value and hide the second.
    EXPECT_TRUE(values.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << "twice: " << line;
  }
  const std::map<std::string, std::string> expected = {
      {"CONFIGURATION_FILE_VERSION", "1"}, {"BKSSORT", "10"}, {"BKSORT", "10"}, {"SO", "001011100"},
      {"WIDTH", "570"}, {"HEIGHT", "570"}, {"DIVLOC", "250"}, {"FONTSIZE", "11"}, {"FAMILYFONT", "Dialog"},
      {"indexedSearchWIDTH", "337"}, {"indexedSearchHEIGHT", "498"}, {"searchWIDTH", "507"},
      {"searchHEIGHT", "498"}, {"pdfProgram", "xpdf"}, {"shelfTableOrder", "Name%Date%Title%"},
      {"bookTableOrder", "Name%Date%Title%Document%"}, {"shelfColWidth", "113%106%275%"},
      {"bookColWidth", "77%110%200%80%"}, {"AutoRefresh", "true"}};
  // An exact match: an additional key fails as well as a missing or changed one.
  EXPECT_EQ(values, expected);
  // Sort values: the column, then one direction digit.
  for (const char* key : {"BKSSORT", "BKSORT"}) {
    // A missing key yields an empty string, which the length check stops before substr and back.
    // "10" reads as column 1, direction 0.
    const std::string v = values[key];
    ASSERT_GE(v.size(), 2u);
    EXPECT_GT(std::stoi(v.substr(0, v.size() - 1)), 0);
    EXPECT_TRUE(v.back() == '0' || v.back() == '1');
  }
  // The window places itself (centred) and takes the user's folders.
  for (const char* key : {"XPOS", "YPOS", "defaultCurDir", "saveDialogDir"}) EXPECT_EQ(values.count(key), 0u) << key;
}
