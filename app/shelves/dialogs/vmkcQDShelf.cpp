/*
 * Builds the extended shelf form, runs it inside the constructor and leaves the result in
 * theReturnCode and theShelfPath. Ticking a location refills the publication table. OK leads from
 * the checks through the file chooser to saveShelf, which copies the form into a shelf object and
 * writes it on a worker; its completion calls afterSave, which makes the offer and accepts the
 * dialog. A refused check, a cancelled chooser or a failed save leaves the form open with its
 * entries.
 */
#include "vmkcQDShelf.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "QDShelf.h"
#include "shelfdialogfonts.h"
#include "shelfsave.h"
#include "ui/llui.h"
#include "vmkInstancePanel.h"
#include "vmkQDInstanceListTable.h"
#include "vmkSaveDialog.h"
#include "vmkShelfLocationList.h"
#include "vmkconfig.h"
#include "vmkjshelf.h"

using shelfchecks::Field;

std::function<bool(const QString&)> vmkcQDShelf::writableForTesting;

// The member order in the class matters here: theUserDefinedDirectories is read from
// theConfigurations, which must be constructed before it, as members are initialized in the order
// of their declaration.
vmkcQDShelf::vmkcQDShelf(const QStringList& locations, QWidget* owner, const QString& runDirectory,
                         const QString& userDataDirectory, const QStringList& userDirectories,
                         const QStringList& activeDirectories)
    : theDirectories(locations),
      theRunDirectory(runDirectory),
      theUserDataDirectory(userDataDirectory),
      theConfigurations(std::make_unique<vmkconfig>(runDirectory, userDataDirectory, QString(), owner)),
      theUserDefinedDirectories(theConfigurations->getBookPath(false)),
      theSelectedDirectories(activeDirectories),
      theUserDirectories(userDirectories) {
  buildDialog(owner);
  // Blocks until the dialog is accepted or rejected, so the whole exchange with the user takes
  // place before the constructor returns.
  llui::ui().exec(*theDialog);
  // A save still running (the dialog's run ended without waiting for it)
  // decides the outcome first.
  shelfsave::waitForSave(*theDialog);
  theDialog->hide();
}

// Defined here because the unique_ptr members need the complete QDialog and vmkconfig types to
// delete them.
vmkcQDShelf::~vmkcQDShelf() = default;

// All widgets become children of the dialog, which deletes them; the member pointers to them only
// borrow and must not be used after theDialog is gone.
void vmkcQDShelf::buildDialog(QWidget* owner) {
  theDialog = std::make_unique<QDialog>(owner);
  QDialog& d = *theDialog;
  d.setModal(true);
  d.setWindowTitle(QStringLiteral("Create Extended Shelf"));
  d.setFont(shelfui::dialogFont(13));
  auto* layout = new QVBoxLayout(&d);

  // Header: one row per field.
  auto* header = new QFormLayout();
  // Each field's object name equals its member name, so it can be found with findChild.
  auto line = [&](const char* name) {
    auto* e = new QLineEdit(&d);
    e->setObjectName(QString::fromLatin1(name));
    return e;
  };
  theShelfTitle = line("theShelfTitle");
  theShelfName = line("theShelfName");
  theShelfAuthor = new QPlainTextEdit(&d);
  theShelfAuthor->setObjectName(QStringLiteral("theShelfAuthor"));
  theShelfAuthor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  theShelfAuthor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  theShelfAuthor->setLineWrapMode(QPlainTextEdit::NoWrap);
  theShelfAuthor->setFixedHeight(60);
  theShelfIndexName = line("theShelfIndexName");
  theShelfIndexDictionaryName = new QComboBox(&d);
  theShelfIndexDictionaryName->setObjectName(QStringLiteral("theShelfIndexDictionaryName"));
  theShelfIndexDictionaryName->addItems(shelfchecks::validDictionaryNames());
  // Selects this entry only if validDictionaryNames contains it; a combo box that is not editable
  // ignores an unknown text.
  theShelfIndexDictionaryName->setCurrentText(QStringLiteral("ZUVENGL"));
  theShelfIndexUpdateTimestamp = line("theShelfIndexUpdateTimestamp");
  theShelfIndexUpdateTimestamp->setPlaceholderText(QStringLiteral("MM/dd/yy HH:mm:ss"));
  header->addRow(QStringLiteral("Shelf Title:"), theShelfTitle);
  header->addRow(QStringLiteral("Shelf Name:"), theShelfName);
  header->addRow(QStringLiteral("Shelf Author:"), theShelfAuthor);
  header->addRow(QStringLiteral("Shelf Index Name:"), theShelfIndexName);
  header->addRow(QStringLiteral("Shelf Index Dictionary:"), theShelfIndexDictionaryName);
  header->addRow(QStringLiteral("Shelf Index Update Timestamp:"), theShelfIndexUpdateTimestamp);
  layout->addLayout(header);

  layout->addWidget(new QLabel(QStringLiteral("Include Publications from Locations:"), &d));
  auto* list = new vmkShelfLocationList(&d);
  list->setObjectName(QStringLiteral("dirList"));
  QList<ShelfLocationData> records;
  for (const QString& dir : theDirectories)
    records << ShelfLocationData(dir, {QStringLiteral(".BOO"), QStringLiteral(".PDF")}, QStringLiteral(" publications"));
  list->setLocations(records);
  list->setMaximumHeight(100);
  dirList = list;
  layout->addWidget(list);
  // Connected after the list is filled, so only changes from then on reload the table.
  QObject::connect(list, &vmkShelfLocationList::changed, &d, [this] { updateQDInstanceList(); });

  layout->addWidget(new QLabel(QStringLiteral("Include Selected Publications (Columns with a * are required):"), &d));
  const shelfui::InstancePanel panel = shelfui::addInstancePanel(d, layout, theRunDirectory, theUserDataDirectory,
                                                                QStringLiteral("You Have 0 Selected Documents"));
  theQDInstances = panel.table;
  theSelectQDInstancesLabel = panel.count;
  // OK runs pressOk and does not itself accept the dialog; that is left to afterSave, once the
  // catalog is written.
  shelfui::addOkCancelHelp(d, layout, theRunDirectory, [this] { pressOk(); }, false);
  d.adjustSize();
}

// Hands the complete set of ticked directories to the table each time, not just the line that
// changed. The wait cursor lasts for the scope of this function.
void vmkcQDShelf::updateQDInstanceList() {
  const shelfui::WaitCursor wait;
  theQDInstances->updateInstanceDetails(static_cast<vmkShelfLocationList*>(dirList)->tickedDirectories());
}

// Puts the cursor into the field a header check complained about; for a value without a header
// field the focus stays where it is.
void vmkcQDShelf::focus(Field f) {
  switch (f) {
    case Field::Name: theShelfName->setFocus(); break;
    case Field::Title: theShelfTitle->setFocus(); break;
    case Field::IndexName: theShelfIndexName->setFocus(); break;
    case Field::Dictionary: theShelfIndexDictionaryName->setFocus(); break;
    case Field::IndexTimestamp: theShelfIndexUpdateTimestamp->setFocus(); break;
    default: break;
  }
}

// Checks the header first and then the publications one by one, stopping at the first failure. The
// failure is shown, its field or row is brought forward, and the false result makes pressOk give
// up before a file is asked for.
bool vmkcQDShelf::isValidShelf() {
  QString name = theShelfName->text();
  QString indexName = theShelfIndexName->text();
  const auto failure = shelfchecks::checkShelfHeader(name, theShelfTitle->text(), indexName,
                                                      theShelfIndexDictionaryName->currentText(),
                                                      theShelfIndexUpdateTimestamp->text());
  // Written back before the failure is looked at, so the fields show the name and index name as
  // the check left them, whether it passed or not.
  theShelfName->setText(name);
  theShelfIndexName->setText(indexName);
  if (failure) {
    shelfui::showFailure(theDialog.get(), *failure);
    focus(failure->field);
    return false;
  }
  // Maps a position in the lists below to a table row. With rows 2 and 5 selected, a failure at i
  // = 1 puts the selection on row 5.
  const QList<int> selected = theQDInstances->selectedRowNumbers();
  const QStringList names = theQDInstances->getDocumentInstanceNames(),
                    titles = theQDInstances->getDocumentInstanceTitles(), ids = theQDInstances->getDocumentIDs(),
                    expirations = theQDInstances->getDocumentInstanceExpirationTimestamps(),
                    updates = theQDInstances->getDocumentInstanceUpdateTimestamps();
  for (int i = 0; i < names.size(); ++i) {
    // The lists are parallel, so one index gathers the values of one publication; the last member
    // of the row is left empty for this check.
    const auto rowFailure =
        shelfchecks::checkShelfRow({names[i], titles[i], ids[i], expirations[i], updates[i], {}});
    if (!rowFailure) continue;
    shelfui::showFailure(theDialog.get(), *rowFailure);
    theQDInstances->setSelectionIndex(selected.value(i));
    return false;
  }
  return true;
}

// Runs the checks, asks for the file and starts the save. It may return while the save is still
// going on, so nothing that depends on the written file belongs here; that goes into afterSave.
void vmkcQDShelf::pressOk() {
  if (!isValidShelf()) return;
  const QString name = theShelfName->text().trimmed();
  if (name.isEmpty()) return;
  if (saveDialogDir.isEmpty()) saveDialogDir = QDir::homePath();
  vmkSaveDialog chooser(theDialog.get(), QStringLiteral("Save Extended Shelf"), saveDialogDir, theRunDirectory);
  chooser.addFileFilter(QStringLiteral("Extended Shelf(.qdx)"), QStringLiteral("qdx"));
  // Only the suggested file name changes: "My Shelf" is offered as "My_Shelf", while the shelf
  // keeps its name with the space.
  chooser.setFileName(QString(theShelfName->text()).replace(QLatin1Char(' '), QLatin1Char('_')));
  chooser.setExtensionRestriction(true);
  if (llui::ui().exec(chooser) != QDialog::Accepted || chooser.getReturnValue() != vmkSaveDialog::SAVE_OPTION) return;
  const QString file = chooser.getSaveFile();
  saveDialogDir = file;
  // Kept in a member because the chooser ends with this function, and set on each attempt so that
  // an earlier consent does not carry over to another file.
  replaceChosen = chooser.replacesExistingFile();
  // The file name is captured by value, since the callback can run after this function has
  // returned.
  saveShelf(file, [this, file] { afterSave(file); });
}

void vmkcQDShelf::afterSave(const QString& file) {
  // Set before the offer, which receives the current code and returns the one to keep.
  theReturnCode = SAVE_COMPLETE;
  // The inner QFileInfo takes the directory of the file, the outer one resolves links in it: a
  // shelf saved as /home/u/books/a.qdx gives /home/u/books if no part of that is a link.
  theShelfPath = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
  const QString fileName = QFileInfo(file).fileName();
  const shelfsave::Question q = shelfsave::extendedShelfOffer(
      offerFor(theShelfPath, theSelectedDirectories, theUserDefinedDirectories, theUserDirectories), fileName,
      theShelfPath);
  theReturnCode = shelfsave::offer(q, theDialog.get(), theReturnCode);
  // Ends the run started in the constructor, so the return code and path have to be final by now.
  theDialog->accept();
}

void vmkcQDShelf::saveShelf(const QString& file, std::function<void()> saved) {
  // Returning without calling saved keeps the form open, and the user can press OK again with
  // another destination.
  if (!shelfsave::destinationWritable(file, writableForTesting)) {
    llui::ui().message(nullptr, llui::Icon::Information, llui::kBoxTitle,
                       QStringLiteral("Please select a destination with write permissions"));
    return;
  }
  // Shared between the worker's function and the completion, so the shelf lives until both are
  // done with it. It is filled here from the widgets, which may only be used on this thread; the
  // worker sees nothing but the shelf and copied values.
  const auto made = std::make_shared<vmkjshelf>(theRunDirectory, theUserDataDirectory);
  vmkjshelf& shelf = *made;
  shelf.setName(theShelfName->text());
  shelf.setTitle(theShelfTitle->text());
  shelf.setAuthor(theShelfAuthor->toPlainText());
  shelf.setShelfIndexName(theShelfIndexName->text());
  shelf.setShelfIndexDictionaryName(theShelfIndexDictionaryName->currentText());
  shelf.setShelfIndexUpdateTimestamp(theShelfIndexUpdateTimestamp->text());
  // With no rows in the table the publication setters are not called and the shelf is saved with
  // its header alone.
  if (theQDInstances->model()->rowCount() > 0) {
    const vmkQDInstanceListTable& t = *theQDInstances;
    // Takes the list by value and changes the copy; the texts in the table stay as the user typed
    // them.
    auto normalized = [](QStringList l) {
      for (QString& v : l) v = shelfchecks::normalizedTimestamp(v);
      return l;
    };
    QStringList types = t.getDocumentInstanceMimeTypes();
    for (QString& v : types) v = v.toUpper();
    shelf.setDocumentInstanceFileNames(t.getDocumentInstanceFileNames());
    shelf.setDocumentInstanceSubjects(t.getDocumentInstanceSubjects());
    shelf.setDocumentInstanceAuthors(t.getDocumentInstanceAuthors());
    shelf.setDocumentInstanceKeywords(t.getDocumentInstanceKeywords());
    shelf.setDocumentInstanceUpdateComments(t.getDocumentInstanceUpdateComments());
    shelf.setDocumentInstanceUpdateTimestamps(normalized(t.getDocumentInstanceUpdateTimestamps()));
    shelf.setDocumentInstanceExpirationTimestamps(normalized(t.getDocumentInstanceExpirationTimestamps()));
    shelf.setDocumentIDs(t.getDocumentIDs());
    shelf.setDocumentInstanceTitles(t.getDocumentInstanceTitles());
    shelf.setDocumentInstanceNames(t.getDocumentInstanceNames());
    shelf.setDocumentInstanceMimeTypes(types);
    shelf.setDocumentInstanceURIs(t.getDocumentInstanceURIs());
  }
  // The catalog's commit may wait for another program's lock.
  // Only a catalog the user chose to replace is replaced; one that appeared
  // after the dialog's check makes this save lose, and the user is told.
  const vmkjshelf::SaveOver over = replaceChosen ? vmkjshelf::SaveOver::ChosenFile : vmkjshelf::SaveOver::Nothing;
  shelfsave::saveOnWorker(*theDialog, [made, file, over] { made->saveQDShelf(file, over); },
                          [this, made, file, saved = std::move(saved)](std::exception_ptr failure) {
                            // Without saved() the dialog is not accepted and theReturnCode is not
                            // touched, so after a reported failure the user can correct the form
                            // or cancel.
                            if (!shelfsave::reportSaveFailure(failure, file, theDialog.get())) return;
                            // Told before saved(), while the dialog that is the parent of the
                            // message is still open.
                            shelfsave::tellSaveNotes(*made, theDialog.get());
                            saved();
                          });
}
