/*
 * Fills a modal dialog from header values that are copied out of the books before it appears. Both
 * constructors do the whole job in order: build the empty dialog, read the headers, lay out the
 * fields, then block until the user closes it. In the form for several books, a change in the
 * chooser swaps the field texts from the stored records, and no book is opened again. When the
 * first book does not open, the constructor ends early and the fields stay null.
 */
#include "vmkaboutBook.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

#include "ui/llui.h"
#include "vmkjbook.h"

namespace {

const QString kCouldNotOpen = QStringLiteral(" Could not open book ");

// Closes the dialog on Escape and, in the one-book form, on a click
// anywhere in it; other keys leave it open.
class CloseFilter : public QObject {
public:
  // The dialog is the filter's QObject parent and deletes it, so the raw pointer to the dialog
  // does not outlive its target.
  CloseFilter(QDialog* dialog, bool clickCloses) : QObject(dialog), dialog(dialog), clickCloses(clickCloses) {}

protected:
  // Returning true keeps the event from the widget it was meant for; false lets it through.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      dialog->reject();
      return true;
    }
    if (clickCloses && event->type() == QEvent::MouseButtonPress) {
      dialog->reject();
      return true;
    }
    return false;
  }

private:
  QDialog* dialog;
  bool clickCloses;
};

}  // namespace

vmkaboutBook::vmkaboutBook(QWidget* frame, const QString& fileName, const QString& runDir_,
                           const QString& userDataDirectory_)
    : BookName(fileName), runDir(runDir_), userDataDirectory(userDataDirectory_) {
  makeDialog(frame);
  Header header;
  if (!openFirst(frame, header)) return;
  bookTitle = caption(QStringLiteral("BookTitle"));
  add(bookTitle, 0, 0, 2, "NONE", "WEST", 0, 0, 5, 0);
  bookTitleField = value(QStringLiteral("bookTitleField"));
  bookTitleField->setText(header.title);
  add(bookTitleField, 0, 1, 2, "NONE", "WEST", 0, 0, 10, 0);
  createInterface(header);
  showDialog(frame, true);
}

vmkaboutBook::vmkaboutBook(QWidget* frame, const QStringList& fileNames, const QString& runDir_,
                           const QString& userDataDirectory_)
    : BookName(fileNames.value(0)), runDir(runDir_), userDataDirectory(userDataDirectory_) {
  makeDialog(frame);
  // Runs after makeDialog because messages about books that do not open use the dialog as their
  // parent.
  populateInfoVectors(fileNames);
  Header header;
  if (!openFirst(frame, header)) return;
  bookTitle = caption(QStringLiteral("Choose a Book to View Description"));
  add(bookTitle, 0, 0, 2, "NONE", "WEST", 0, 0, 5, 0);
  multiBookTitle = new QComboBox;
  multiBookTitle->setObjectName(QStringLiteral("multiBookTitle"));
  multiBookTitle->setFont(lt);
  for (const Header& book : books) multiBookTitle->addItem(book.title);
  add(multiBookTitle, 0, 1, 2, "HORIZONTAL", "CENTER", 0, 0, 5, 0);
  createInterface(header);
  // Connected only now: adding the first title already moves the index from -1 to 0, and showBook
  // would then write through field pointers that createInterface had not yet set.
  QObject::connect(multiBookTitle, &QComboBox::currentIndexChanged, d.get(), [this](int i) { showBook(i); });
  showDialog(frame, false);
}

// Defined here, where QDialog is a complete type, because the unique_ptr member has to delete one.
vmkaboutBook::~vmkaboutBook() = default;

// Comes before anything else in both constructors: caption and value use its fonts, and add needs
// its grid.
void vmkaboutBook::makeDialog(QWidget* frame) {
  tlt = QFont(QStringLiteral("Dialog"), 11, QFont::Bold);
  lt = QFont(QStringLiteral("Dialog"), 11, QFont::Normal);
  d = std::make_unique<QDialog>(frame);
  d->setWindowTitle(QStringLiteral("Book Description"));
  d->setModal(true);
  d->resize(333, 340);
  grid = new QGridLayout(d.get());
}

vmkaboutBook::Header vmkaboutBook::readHeader(vmkjbook& book, const QString& fileName) {
  Header h;
  h.title = book.jbGetjTitle();
  h.copyright = book.jbGetjCopyright();
  h.security = book.jbGetjSecurity();
  h.docnum = book.jbGetjDocnum();
  h.version = book.jbGetjVersion();
  h.datePublished = book.jbGetjDate();
  h.dateBuilt = book.jbGetjBuildDate();
  h.authors = book.jbGetjAuthor();
  h.fileName = fileName;
  return h;
}

// Leaves header untouched on failure. On success the values are copies, so the book can be closed
// at once.
bool vmkaboutBook::openFirst(QWidget* frame, Header& header) {
  vmkjbook book(BookName, runDir, userDataDirectory);
  if (book.jbOpen() != 0) {
    llui::ui().message(frame, llui::Icon::Information, llui::kBoxTitle, kCouldNotOpen + BookName);
    return false;
  }
  header = readHeader(book, BookName);
  book.jbClose();
  return true;
}

// A book that does not open is skipped in both lists, so a chooser row, its record and its file
// name share one index. If the second of three names fails, row 1 is the third name.
void vmkaboutBook::populateInfoVectors(const QStringList& fileNames) {
  for (const QString& name : fileNames) {
    vmkjbook book(name, runDir, userDataDirectory);
    if (book.jbOpen() != 0) {
      llui::ui().message(d.get(), llui::Icon::Information, llui::kBoxTitle, kCouldNotOpen + name);
      continue;
    }
    books.append(readHeader(book, name));
    bookFileNamesVector.append(name);
    book.jbClose();
  }
}

QLabel* vmkaboutBook::caption(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(tlt);
  label->setStyleSheet(QStringLiteral("color: black"));
  return label;
}

QLabel* vmkaboutBook::value(const QString& name) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setFont(lt);
  label->setStyleSheet(QStringLiteral("color: black"));
  return label;
}

// Places a component in a single grid row and hands it to the dialog, since the labels and the
// chooser are created without a parent. The fill is looked at after the anchor and wins:
// "HORIZONTAL" with "CENTER" ends with no alignment, which in a Qt grid means filling the cell.
void vmkaboutBook::add(QWidget* component, int column, int row, int columnSpan, const QString& fill,
                       const QString& anchor, int top, int bottom, int left, int right) {
  Qt::Alignment align;
  if (anchor == QLatin1String("WEST")) align = Qt::AlignLeft | Qt::AlignVCenter;
  else if (anchor == QLatin1String("EAST")) align = Qt::AlignRight | Qt::AlignVCenter;
  else if (anchor == QLatin1String("CENTER")) align = Qt::AlignCenter;
  // A component that fills horizontally takes the whole cell width.
  if (fill == QLatin1String("HORIZONTAL") || fill == QLatin1String("BOTH")) align = {};
  component->setContentsMargins(left, top, right, bottom);
  grid->addWidget(component, row, column, 1, columnSpan, align);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(column, 1);
}

void vmkaboutBook::createInterface(const Header& h) {
  struct Row {
    const char* caption;
    QLabel** field;
    const char* name;
    QString text;
    int column, row, span;
  };
  const Row rows[] = {
      {"Copyright Statement", &copyrightField, "copyrightField", h.copyright, 0, 2, 2},
      {"Security Classification", &securityField, "securityField", h.security, 0, 4, 2},
      {"Document Number", &docNumberField, "docNumberField", h.docnum, 0, 6, 1},
      {"Build Version", &buildVersionField, "buildVersionField", h.version, 1, 6, 1},
      {"Date Published", &datePublishedField, "datePublishedField", h.datePublished, 0, 8, 1},
      {"Date Built", &dateBuiltField, "dateBuiltField", h.dateBuilt, 1, 8, 1},
      {"Authors", &authorsField, "authorsField", h.authors, 0, 10, 2},
      {"File Name", &fileNameField, "fileNameField", BookName, 0, 12, 2},
  };
  for (const Row& r : rows) {
    add(caption(QString::fromLatin1(r.caption)), r.column, r.row, r.span, "NONE", "WEST", 5, 0, 5, 0);
    *r.field = value(QString::fromLatin1(r.name));
    (*r.field)->setText(r.text);
    add(*r.field, r.column, r.row + 1, r.span, "NONE", "WEST", 0, 0, 10, 0);
  }
}

void vmkaboutBook::showBook(int i) {
  // A combo box reports -1 when it has no current item.
  if (i < 0 || i >= books.size()) return;
  const Header& h = books[i];
  copyrightField->setText(h.copyright);
  // Each book shows its own classification, not the first book's.
  securityField->setText(h.security);
  docNumberField->setText(h.docnum);
  authorsField->setText(h.authors);
  datePublishedField->setText(h.datePublished);
  dateBuiltField->setText(h.dateBuilt);
  buildVersionField->setText(h.version);
  fileNameField->setText(h.fileName);
}

// Call this last: the filter goes only to children that exist now, and a widget added later would
// swallow clicks meant to close the dialog.
void vmkaboutBook::showDialog(QWidget* frame, bool clickCloses) {
  auto* filter = new CloseFilter(d.get(), clickCloses);
  d->installEventFilter(filter);
  for (QWidget* child : d->findChildren<QWidget*>()) child->installEventFilter(filter);
  if (frame) d->move(frame->geometry().center() - d->rect().center());
  shown = true;
  llui::ui().exec(*d);
}
