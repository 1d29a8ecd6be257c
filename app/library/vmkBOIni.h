// The library window's settings file bo.ini: layout and choices kept
// between runs. Plain data; the window copies it to and from its widgets.
// The file is UTF-8 and is replaced safely.
#pragma once

#include <QString>
#include <QStringList>

struct vmkBOSettings {
  QString configurationFileVersion = QStringLiteral("Unknown");
  int bksSort = 1;
  bool bksSortAscend = true;
  int bkSort = 1;
  bool bkSortAscend = true;
  QString sOptions = QStringLiteral("001011100");
  int width = 570, height = 570;
  int xPos = 0, yPos = 0;  // the window centres itself unless the file says
  bool positionRead = false;
  int dividerLocation = 250;
  QString gridFontSize = QStringLiteral("11");
  QString gridFontFamily = QStringLiteral("Dialog");
  QString indexedSearchWIDTH = QStringLiteral("337"), indexedSearchHEIGHT = QStringLiteral("498");
  QString searchWIDTH = QStringLiteral("507"), searchHEIGHT = QStringLiteral("498");
  QString pdfProgram = QStringLiteral("xpdf");
  QString shelfTableOrder = QStringLiteral("Name%Date%Title%");
  QString bookTableOrder = QStringLiteral("Name%Date%Title%Document%");
  QString shelfColWidth = QStringLiteral("113%106%275%");
  QString bookColWidth = QStringLiteral("77%110%200%80%");
  bool performAutoRefresh = true;
  QString curDir;         // defaultCurDir
  QString saveDialogDir;  // the home directory unless the file says
};

class vmkBOIni {
 public:
  static constexpr int kShelfLastColumn = 3;
  static constexpr int kBookLastColumn = 4;

  // Reads the file's text into settings that start with the defaults.
  // Returns false when a value was bad: reading stopped there, both sorts
  // are column 1 ascending and the options "001011100".
  static bool readText(const QString& text, vmkBOSettings& s, const QString& defaultCurDir);
  // The 22 lines the writer emits, in their order. A text value holding a
  // line break or a NUL is not written: its key keeps earlier's value (the
  // file's), or the default when that cannot be written either.
  static QString writeText(const vmkBOSettings& s, const vmkBOSettings& earlier = vmkBOSettings());

  // Copies the system folder's default when the user has no file; the
  // lines go to standard output. Then reads the user's file (when there is
  // one). Answers the user's file name.
  static QString read(const QString& runDir, const QString& userDataDirectory, vmkBOSettings& s,
                      const QString& defaultCurDir, QStringList* out);
  // Writes writeText with the replaced file's values as the earlier ones.
  // On failure error holds the whole trace line and reason the system's
  // own words for the cause. True also where the file went in place though
  // a step after the rename failed: stepFailed (when given) then names that
  // step and the reason.
  static bool write(const QString& file, const vmkBOSettings& s, QString* error = nullptr,
                    QString* reason = nullptr, QString* stepFailed = nullptr);
  // The box for a failed write: the fixed first line, then the file's
  // folder and the reason, so that the user sees which folder to fix.
  static QString writeFailedMessage(const QString& file, const QString& reason);

  // "Description" and "Title" in column orders across file versions.
  static QString titleToDescription(QString order);
  static QString descriptionToTitle(QString order);
  // The names of an order ("Name%Date%Title%"), at most `count`.
  static QStringList orderNames(const QString& order, int count);

  // The -A directories that are no User Defined Directory (compared
  // exactly: names are case-sensitive here), and the question about them.
  static QStringList missingDirectories(const QStringList& userDefined, const QStringList& given);
  static QString missingQuestion(const QStringList& missing);
  // The User Defined Directories after Yes: the missing ones first.
  static QStringList newBookPath(const QStringList& missing, const QStringList& userDefined);
};
