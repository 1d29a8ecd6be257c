// A book folder, an output folder and a user folder for the shelf dialogs'
// tests, with the scripted user interface installed.
#pragma once

#include <QLineEdit>
#include <QTableView>

#include "dialog_test_support.h"
#include "ui/scriptedui.h"
#include "vmkSaveDialog.h"
#include "vmkShelfLocationList.h"
#include "vmkcShelf.h"

class ShelfDialogFixture : public ::testing::Test {
protected:
  void SetUp() override {
    dlgtest::startCatalogs();
    user = QDir::cleanPath(userDir.path()) + QLatin1Char('/');
    books = QDir::cleanPath(booksDir.path());
    out = QDir::cleanPath(outDir.path());
    empty = QDir::cleanPath(emptyDir.path());
    dlgtest::writeBook(books + QStringLiteral("/GARDEN.BOO"),
                       {"The Garden", "Garden", "GRD-0001", "Ada Greenfield", "11/02/26", "14:05:00"});
    dlgtest::writeBook(books + QStringLiteral("/PAPER.BOO"), {"Paper Book", "Paper", "PAP-1", "Pat", "05/06/07", "08:09:10"});
    dlgtest::writeFile(books + QStringLiteral("/PAPER.PDF"), "%PDF-1.4\n");
    dlgtest::writeBook(books + QStringLiteral("/short.boo"), {"", "Short Only", "SHORT-1", "", "01/02/03", "04:05:06"});
    // The book search path of the user's settings.
    dlgtest::writeFile(user + QStringLiteral("pgwr.ini"),
                       "KWD Lumeleaf Reader\nBook Search Path=" + books.toUtf8() + "\nNotes Search Path=\n");
    vmkcShelf::saveDialogDir = out;
  }
  void TearDown() override { vmkcShelf::saveDialogDir.clear(); }

  // Ticks location row of the dialog's list.
  static void tick(QDialog& d, int row) {
    auto* list = dlgtest::child<vmkShelfLocationList>(d, "dirList");
    list->setCurrentRow(row);
    list->doCheck();
  }
  static QTableView* table(QDialog& d) { return dlgtest::child<QTableView>(d, "theQDInstances"); }
  // Selects the rows whose name column (4) holds one of names.
  static void selectByName(QDialog& d, const QStringList& names) {
    QTableView* t = table(d);
    t->clearSelection();
    for (int r = 0; r < t->model()->rowCount(); ++r)
      if (names.contains(t->model()->index(r, 4).data().toString()))
        t->selectionModel()->select(t->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  static int rowOf(QDialog& d, const QString& name, const QString& type) {
    QTableView* t = table(d);
    for (int r = 0; r < t->model()->rowCount(); ++r)
      if (t->model()->index(r, 4).data().toString() == name && t->model()->index(r, 13).data().toString() == type)
        return r;
    return -1;
  }
  static void setCell(QDialog& d, int row, int column, const QString& v) {
    table(d)->model()->setData(table(d)->model()->index(row, column), v);
  }
  // The save dialog's answer: the typed name (empty: the preset one), confirmed.
  void saveAs(const QString& typed) {
    ui.dialogScripts.push_back([typed](QDialog& d) {
      if (!typed.isEmpty()) dlgtest::child<QLineEdit>(d, "nameField")->setText(typed);
      static_cast<vmkSaveDialog&>(d).processOpenOrChangeEvent();
    });
  }
  QStringList boxTitles() const {
    QStringList t;
    for (const auto& c : ui.callsOf(llui::ScriptedUi::Kind::Message)) t << c.title;
    return t;
  }

  QTemporaryDir userDir, booksDir, outDir, emptyDir;
  QString user, books, out, empty;
  llui::ScriptedUi ui;
};
