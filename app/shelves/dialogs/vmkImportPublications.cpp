/*
 * Runs a modal dialog from inside the constructor, so the caller finds the result in the object as
 * soon as it is built. Ticking folders refills the publication table through updateQDInstanceList,
 * and OK goes through pressOk, which lets isValidShelf check the selected rows before it copies
 * their columns into the result lists. A row that fails keeps the dialog open with that row
 * selected. The return code starts at 1 and becomes 0 only after an OK that passed, so callers
 * should test it before they use the lists.
 */
#include "vmkImportPublications.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "shelfchecks.h"
#include "shelfdialogfonts.h"
#include "ui/llui.h"
#include "vmkInstancePanel.h"
#include "vmkQDInstanceListTable.h"
#include "vmkShelfLocationList.h"
#include "vmkconfig.h"

vmkImportPublications::vmkImportPublications(const QStringList& folders, QWidget* owner, const QString& runDirectory,
                                             const QString& userDataDirectory, const QStringList&, const QStringList&,
                                             const QSet<QString>& existingKeys)
    : theDirectories(folders),
      theRunDirectory(runDirectory),
      theUserDataDirectory(userDataDirectory),
      theConfigurations(std::make_unique<vmkconfig>(runDirectory, userDataDirectory, QString(), owner)) {
  // Keys are compared with the type in upper case, as the shelf holds it.
  for (const QString& k : existingKeys) {
    // Only the part from the type onward is raised, and the text before it keeps its case:
    // "ABCapplication/pdf" has its slash at 14 and the type at 3, which gives
    // "ABCAPPLICATION/PDF". A key with no slash, or with no type before the slash, goes in
    // unchanged.
    const int slash = k.indexOf(QLatin1Char('/'));
    const int typeStart = slash < 0 ? k.size() : k.lastIndexOf(QLatin1String("APPLICATION"), slash, Qt::CaseInsensitive);
    thePreexistingPublicationKeys.insert(typeStart < 0 ? k : k.left(typeStart) + k.mid(typeStart).toUpper());
  }
  // The keys must be ready before this point, because exec runs the whole dialog, OK checks
  // included, before the constructor returns.
  buildDialog(owner);
  llui::ui().exec(*theDialog);
  theDialog->hide();
}

vmkImportPublications::~vmkImportPublications() = default;

void vmkImportPublications::buildDialog(QWidget* owner) {
  theDialog = std::make_unique<QDialog>(owner);
  QDialog& d = *theDialog;
  d.setModal(true);
  d.setWindowTitle(QStringLiteral("Import Publications"));
  const QFont labelFont = shelfui::dialogFont(13);
  auto* layout = new QVBoxLayout(&d);
  auto heading = [&](const QString& text) {
    auto* l = new QLabel(text, &d);
    l->setFont(labelFont);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    layout->addWidget(l);
  };
  heading(QStringLiteral("Include Publications From Locations:"));
  // The dialog is the parent of the list and deletes it; dirList is only a plain pointer to it.
  auto* list = new vmkShelfLocationList(&d);
  list->setObjectName(QStringLiteral("dirList"));
  QList<ShelfLocationData> records;
  // The two endings are the ones the table reads, so the count beside a folder and the rows it
  // yields concern the same kinds of file.
  for (const QString& dir : theDirectories)
    records << ShelfLocationData(dir, {QStringLiteral(".BOO"), QStringLiteral(".PDF")}, QStringLiteral(" publications"));
  list->setLocations(records);
  list->setMaximumHeight(100);
  dirList = list;
  layout->addWidget(list);
  QObject::connect(list, &vmkShelfLocationList::changed, &d, [this] { updateQDInstanceList(); });

  heading(QStringLiteral("Include Selected Publications (Columns with a * are required):"));
  // This text stands until the first selection change; after that the panel writes its own
  // wording.
  const shelfui::InstancePanel panel = shelfui::addInstancePanel(d, layout, theRunDirectory, theUserDataDirectory,
                                                                QStringLiteral("You Have 0 Selected Publications"));
  theQDInstances = panel.table;
  theSelectQDInstancesLabel = panel.count;
  // The OK button does not close the dialog by itself; pressOk accepts it once the rows pass.
  shelfui::addOkCancelHelp(d, layout, theRunDirectory, [this] { pressOk(); }, true);
  d.adjustSize();
}

void vmkImportPublications::updateQDInstanceList() {
  const shelfui::WaitCursor wait;
  // The cast holds only because buildDialog stored a vmkShelfLocationList in dirList.
  theQDInstances->updateInstanceDetails(static_cast<vmkShelfLocationList*>(dirList)->tickedDirectories());
}

bool vmkImportPublications::isValidShelf() {
  // Row numbers and column lists come in the same ascending order, so entry i of each list belongs
  // to row selected[i]. With rows 2 and 5 selected, a failure at i = 1 puts the selection back on
  // row 5.
  const QList<int> selected = theQDInstances->selectedRowNumbers();
  const QStringList names = theQDInstances->getDocumentInstanceNames(),
                    titles = theQDInstances->getDocumentInstanceTitles(), ids = theQDInstances->getDocumentIDs(),
                    expirations = theQDInstances->getDocumentInstanceExpirationTimestamps(),
                    updates = theQDInstances->getDocumentInstanceUpdateTimestamps(),
                    types = theQDInstances->getDocumentInstanceMimeTypes();
  // Each run starts again from the shelf's own keys.
  QSet<QString> keys = thePreexistingPublicationKeys;
  // With nothing selected the loop does not run and the check passes.
  for (int i = 0; i < names.size(); ++i) {
    const auto failure =
        shelfchecks::checkImportRow({names[i], titles[i], ids[i], expirations[i], updates[i], types[i]}, keys);
    if (!failure) continue;
    // The first failing row ends the check, so one press of OK shows one message.
    shelfui::showFailure(theDialog.get(), *failure);
    theQDInstances->setSelectionIndex(selected.value(i));
    return false;
  }
  return true;
}

void vmkImportPublications::pressOk() {
  if (!isValidShelf()) return;
  if (theQDInstances->model()->rowCount() > 0) {
    const vmkQDInstanceListTable& t = *theQDInstances;
    // Takes the list by value, so the table's own texts stay as the user typed them.
    auto normalized = [](QStringList l) {
      for (QString& v : l) v = shelfchecks::normalizedTimestamp(v);
      return l;
    };
    theQDInstanceFileNames = t.getDocumentInstanceFileNames();
    theQDInstanceNames = t.getDocumentInstanceNames();
    theQDInstanceTitles = t.getDocumentInstanceTitles();
    theQDInstanceDocumentIDs = t.getDocumentIDs();
    theQDInstanceExpirationTimestamps = normalized(t.getDocumentInstanceExpirationTimestamps());
    theQDInstanceUpdateTimestamps = normalized(t.getDocumentInstanceUpdateTimestamps());
    theQDInstanceUpdateComments = t.getDocumentInstanceUpdateComments();
    theQDInstanceKeywords = t.getDocumentInstanceKeywords();
    theQDInstanceAuthors = t.getDocumentInstanceAuthors();
    theQDInstanceSubjects = t.getDocumentInstanceSubjects();
    theQDInstanceMimeTypes = t.getDocumentInstanceMimeTypes();
    // Raised to upper case like the types in the existing keys.
    for (QString& v : theQDInstanceMimeTypes) v = v.toUpper();
    theQDInstanceURIs = t.getDocumentInstanceURIs();
  }
  // Set before accept, since exec returns to the constructor once the dialog closes.
  theReturnCode = 0;
  theDialog->accept();
}
