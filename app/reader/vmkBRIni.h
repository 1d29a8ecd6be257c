// The reader's settings file br.ini (UTF-8 both ways): preferences, window
// geometry, recent books and bookmarks. Also the browser program taken from
// the system folder's pgwr.ini.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vmkreader {

struct ReaderSettings {
  QString sOptions = QStringLiteral("001101110");
  bool picturesInText = true, scalePictures = true, DLCompactText = true;
  QString fontSize = QStringLiteral("14"), fontSizeTOC = QStringLiteral("14"), fontFamily = QStringLiteral("Dialog");
  int width = 850, height = 600, xPos = 0, yPos = 0, dividerLocation = 250;
  QString searchWIDTH = QStringLiteral("328"), searchHEIGHT = QStringLiteral("338");
  QStringList roFiles;       // most recently added last
  QStringList bookmarkInfo;  // newest first: book file, ",", topic number
  // The two lists as the file held them when they were last read or
  // written here: what the window changed since is applied to the file's
  // lists as they are when it saves (mergeLists).
  QStringList roFilesRead, bookmarkInfoRead;
  std::optional<QString> openDialogDir;  // unset until read or chosen

  static constexpr int MAX_ROF = 6, MAX_BOOKMARK = 4;
};

// The contents tree's size in whole points, 0 (the tree keeps its font)
// for a size no page is drawn at either (vmkHTMLEncoder::isFontSize) or one
// with a fraction.
int treeFontSize(const QString& size);

// The topic-size chooser for a size from the settings: the sizes offered
// and the one shown, which is the size the page is drawn at
// (vmkHTMLEncoder::cssFontSize, the default for a size no page is drawn
// at): the offered size of its points, or that size put among them in its
// place.
struct SizeChoice {
  QStringList items;
  QString shown;
};
SizeChoice topicSizeChoice(const QStringList& offered, const QString& size);
// The contents-size chooser for a size from the settings: shown is the
// size the tree is drawn at, treeFontSize's or, where the tree keeps its
// font, `treeDefault` points.
SizeChoice treeSizeChoice(const QStringList& offered, const QString& size, int treeDefault);

// Copies the default of the system folder for a user who has none, then
// reads the user's file into settings. The console lines it writes go to
// trace. Without any file the settings keep their values.
void readBRIni(const QString& userFile, const QString& defaultFile, ReaderSettings& settings, QStringList& trace);

// Reads one file's text (the lines of br.ini) into settings.
void readBRIniText(const QString& text, ReaderSettings& settings, QStringList* trace = nullptr);

// The file's text as the reader writes it: the last line has no line feed.
// An unset Open-dialog directory becomes ".". A value holding a line break
// or a NUL is not written: its key keeps earlier's value, or the default
// when that cannot be written either. A recent file or bookmark holding one
// is left out of its list alone, and added to leftOut.
QString brIniText(ReaderSettings& settings, const ReaderSettings& earlier = ReaderSettings(),
                  QStringList* leftOut = nullptr);

// The changes that `window` made to its recent files and bookmarks since
// they were read, applied to the lists of `file` (the file as it is now),
// within the lists' bounds: recent files the window added are added (the
// oldest dropped past MAX_ROF); bookmarks the window placed are put first,
// one per book, and those it removed are removed (the oldest dropped past
// MAX_BOOKMARK). An entry the window lost only to its own bound is no
// removal.
void mergeLists(const ReaderSettings& window, ReaderSettings& file);

// Saves br.ini under its lock: the single values are this window's, the
// lists those of the file as it is now with this window's changes
// (mergeLists); the replaced file's values are the earlier ones. Afterwards
// the settings hold the lists written. True also where the file went in
// place though a step after the rename failed: stepFailed (when given) then
// names that step and the reason. False on failure, with the file and the
// reason in error. The entries left out are added to leftOut.
bool writeBRIni(const QString& userFile, ReaderSettings& settings, QStringList* leftOut = nullptr,
                QString* error = nullptr, QString* stepFailed = nullptr);

// The browser program named by the first "Web Browser Path=" line that does
// not start with "#", as it stands; empty when there is none.
QString browserFromPgwr(const QString& text);

// The bookmarked topic of a book: the last bookmark whose name part is the
// book's exact name and whose number is a decimal number.
std::optional<int> bookmarkFor(const QStringList& bookmarkInfo, const QString& bookName);

// The recent files after opening book: appended when new, at most MAX_ROF.
void addRecentFile(QStringList& roFiles, const QString& book);

// The platform's default Open-dialog directory.
QString defaultOpenDialogDir();

}  // namespace vmkreader
