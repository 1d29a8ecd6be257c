/*
 * Lets the user pick a folder and a file name to save to, leaving the decisions about names,
 * filters and folders to vmkSaveDialogRules. The current folder has no field of its own: it is the
 * path stored with the combo's current item, so setDirectoryPath is what changes it, while
 * listDirectory only fills the list. The main button has two modes, saving the typed name or
 * opening the folder selected in the list, and losing the list selection puts it back to Save. The
 * outcome is left in returnValue and saveFile.
 */
#include "vmkSaveDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "drive/vmkdrive.h"
#include "ui/llui.h"

// Empty unless a test sets it; a true result makes listDirectory treat that folder as unreadable.
std::function<bool(const QString&)> vmkSaveDialog::unreadableForTesting;

namespace {

// Holds the full path, since the visible text is often just its last part. It lies one above
// Qt::UserRole, the role addItem uses for its own data.
constexpr int kSavePathRole = Qt::UserRole + 1;

// Blue behind white text when selected, black on white otherwise.
void paintCells(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Highlight, Qt::blue);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, Qt::black);
  w->setPalette(p);
}

// "/data/books" gives "books", while "/" and a text without a slash come back whole. A longer path
// that ends in a slash gives an empty text, which is why setDirectoryPath shows roots in full.
QString lastComponent(const QString& path) {
  const int cut = path.lastIndexOf(QLatin1Char('/'));
  return cut < 0 || path.size() == 1 ? path : path.mid(cut + 1);
}

// The "Create Folder" dialog: it only names the folder.
class CreateFolderDialog : public QDialog {
public:
  CreateFolderDialog(QWidget* owner, const QString& currentDirectory) : QDialog(owner), current(currentDirectory) {
    setWindowTitle(vmkSaveDialog::kFolderDialogTitle);
    setModal(true);
    resize(250, 100);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Folder Name:"), this), 0, 0, 1, 2);
    folderName = new QLineEdit(QStringLiteral("New Folder"), this);
    folderName->setObjectName(QStringLiteral("folderName"));
    grid->addWidget(folderName, 1, 0, 1, 2);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelCreateButton"));
    for (QPushButton* b : {ok, cancel}) b->setAutoDefault(false);
    grid->addWidget(ok, 2, 0);
    grid->addWidget(cancel, 2, 1);
    connect(ok, &QPushButton::clicked, this, [this] { pressOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Centres the 250 by 100 window by stepping back half its size from the middle of the screen.
    if (const QScreen* s = QGuiApplication::primaryScreen())
      move(s->geometry().width() / 2 - 125, s->geometry().height() / 2 - 50);
  }
  void pressOk() {
    // The slash is added only when needed, so the root "/" does not turn into "//New Folder".
    const QString path = (current.endsWith(QLatin1Char('/')) ? current : current + QLatin1Char('/')) + folderName->text();
    // A plain file of that name counts as well. The dialog stays open for another name.
    if (QFileInfo::exists(path)) {
      llui::ui().message(this, llui::Icon::Error, QStringLiteral("ERROR"), QStringLiteral("Folder Already Exists"));
      return;
    }
    // Set only on success, so an empty newFolder tells the caller that no folder was chosen.
    newFolder = path;
    accept();
  }
  QString newFolder;

private:
  QString current;
  QLineEdit* folderName;
};

}  // namespace

// The listed paths: folders first. Texts and icons are made when a row is
// drawn, so that a long listing costs one reset.
class fileListModel : public QAbstractListModel {
public:
  fileListModel(QObject* parent, const QIcon& folder, const QIcon& file)
      : QAbstractListModel(parent), folderIcon(folder), fileIcon(file) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : listing.paths.size(); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= listing.paths.size()) return {};
    const QString& path = listing.paths[index.row()];
    switch (role) {
      case Qt::DisplayRole: return lastComponent(path);
      case Qt::DecorationRole: return isFolder(index.row()) ? folderIcon : fileIcon;
      case kSavePathRole: return path;
      default: return {};
    }
  }
  // The list is replaced as a whole, so the paths and the folder count in it change together.
  void setElements(vmkSaveDialogRules::Listing l) {
    beginResetModel();
    listing = std::move(l);
    endResetModel();
  }
  // Folders fill the first rows: with listing.folders at 3, rows 0 to 2 are folders and row 3 is
  // the first file. The caller must rule out negative rows.
  bool isFolder(int row) const { return row < listing.folders; }
  // A row out of range gives an empty string.
  QString path(int row) const { return listing.paths.value(row); }
  const QStringList& paths() const { return listing.paths; }

private:
  vmkSaveDialogRules::Listing listing;
  QIcon folderIcon, fileIcon;
};

vmkSaveDialog::vmkSaveDialog(QWidget* owner, const QString& title, const QString& start, const QString& sysDir)
    : QDialog(owner), systemDirectory(sysDir), startDirectory(start) {
  setModal(true);
  // Reads systemDirectory and startDirectory, so both must be set by now.
  createSaveDialog(title.isEmpty() ? QStringLiteral("Save") : title);
}

void vmkSaveDialog::createSaveDialog(const QString& title) {
  setWindowTitle(title);
  const QString icons = systemDirectory.endsWith(QLatin1Char('/')) ? systemDirectory : systemDirectory + QLatin1Char('/');
  // Loaded once: every row of a long listing shares them.
  folderIcon = QIcon(icons + QStringLiteral("Directory.gif"));
  fileIcon = QIcon(icons + QStringLiteral("File.gif"));
  driveIcon = QIcon(icons + QStringLiteral("HardDrive.gif"));

  auto* top = new QWidget(this);
  auto* topGrid = new QGridLayout(top);
  topGrid->setContentsMargins(5, 5, 5, 5);
  topGrid->addWidget(new QLabel(QStringLiteral("Look In:"), top), 0, 0);
  directoryCombo = new QComboBox(top);
  directoryCombo->setObjectName(QStringLiteral("directoryCombo"));
  directoryCombo->setEditable(false);
  directoryCombo->setToolTip(QStringLiteral("Select Directory"));
  paintCells(directoryCombo);
  topGrid->addWidget(directoryCombo, 0, 1, 1, 2);
  auto* tools = new QWidget(top);
  auto* toolsRow = new QHBoxLayout(tools);
  toolsRow->setContentsMargins(0, 0, 0, 0);
  toolsRow->setSpacing(10);
  upButton = new QToolButton(tools);
  upButton->setObjectName(QStringLiteral("upButton"));
  upButton->setIcon(QIcon(icons + QStringLiteral("UpFolder.gif")));
  upButton->setToolTip(QStringLiteral("Up One Level"));
  newFolderButton = new QToolButton(tools);
  newFolderButton->setObjectName(QStringLiteral("newFolderButton"));
  newFolderButton->setIcon(QIcon(icons + QStringLiteral("NewFolder.gif")));
  newFolderButton->setToolTip(QStringLiteral("Create New Folder"));
  toolsRow->addWidget(upButton);
  toolsRow->addWidget(newFolderButton);
  topGrid->addWidget(tools, 0, 3);
  topGrid->setColumnStretch(1, 1);

  fileList = new QListView(this);
  fileList->setObjectName(QStringLiteral("fileList"));
  listModel = new fileListModel(fileList, folderIcon, fileIcon);
  fileList->setModel(listModel);
  fileList->setSelectionMode(QAbstractItemView::SingleSelection);
  fileList->setUniformItemSizes(true);
  fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  paintCells(fileList);

  auto* bottom = new QWidget(this);
  auto* grid = new QGridLayout(bottom);
  grid->setContentsMargins(5, 5, 5, 5);
  grid->addWidget(new QLabel(QStringLiteral("File Name:"), bottom), 0, 0);
  nameField = new QLineEdit(bottom);
  nameField->setObjectName(QStringLiteral("nameField"));
  grid->addWidget(nameField, 0, 1, 1, 2);
  mainButton = new QPushButton(QStringLiteral(" &Save "), bottom);
  mainButton->setObjectName(QStringLiteral("mainButton"));
  // Matches the empty name field; the textChanged handler below enables it once there is text.
  mainButton->setEnabled(false);
  grid->addWidget(mainButton, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Files of Type:"), bottom), 1, 0);
  filterCombo = new QComboBox(bottom);
  filterCombo->setObjectName(QStringLiteral("filterCombo"));
  paintCells(filterCombo);
  for (const auto& f : rules.filters()) filterCombo->addItem(f.description);
  grid->addWidget(filterCombo, 1, 1, 1, 2);
  cancelButton = new QPushButton(QStringLiteral("&Cancel"), bottom);
  cancelButton->setObjectName(QStringLiteral("cancelButton"));
  grid->addWidget(cancelButton, 1, 3);
  grid->setColumnStretch(1, 1);
  // Enter is handled in keyPressEvent, so no button may claim it as the dialog's default.
  for (QPushButton* b : {mainButton, cancelButton}) b->setAutoDefault(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(top);
  layout->addWidget(fileList, 1);
  layout->addWidget(bottom);
  resize(400, 250);
  if (const QScreen* s = QGuiApplication::primaryScreen())
    move(s->geometry().width() / 2 - 200, s->geometry().height() / 2 - 125);

  drives.clear();
  for (const std::string& r : lldrive::fileSystemRoots()) drives << QString::fromStdString(r);
  // Guarantees at least one root for the combo and for the isRoot checks.
  if (drives.isEmpty()) drives << QStringLiteral("/");
  // Fills the combo only. The list gets its rows from the first call that lists a folder, such as
  // addFileFilter, which needs the current folder set here.
  setDirectoryPath(vmkSaveDialogRules::startingFolder(startDirectory));

  // The combo signal activated comes from the user's choice and not from setCurrentIndex, so the
  // code can move both combos without running these handlers.
  connect(directoryCombo, &QComboBox::activated, this, [this](int i) { chooseDirectory(i); });
  connect(filterCombo, &QComboBox::activated, this, [this](int i) { chooseFilter(i); });
  connect(upButton, &QToolButton::clicked, this, [this] { pressUpOneLevel(); });
  connect(newFolderButton, &QToolButton::clicked, this, [this] { pressCreateNewFolder(); });
  connect(mainButton, &QPushButton::clicked, this, [this] { pressMainButton(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { pressCancel(); });
  // Also runs when the code sets the text, so setFileName and a click on a file enable the button
  // too.
  connect(nameField, &QLineEdit::textChanged, this, [this](const QString& t) { mainButton->setEnabled(!t.isEmpty()); });
  connect(fileList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { onSelectionChanged(); });
  connect(fileList, &QListView::doubleClicked, this, [this](const QModelIndex& i) { doubleClickRow(i.row()); });
  // Focus on any of these ends the Open mode. The main button is not among them: its own click
  // would otherwise turn Open back to Save before the press is handled.
  for (QWidget* w : std::initializer_list<QWidget*>{directoryCombo, upButton, newFolderButton, nameField, filterCombo,
                                                    cancelButton})
    w->installEventFilter(this);
}

void vmkSaveDialog::addFileFilter(const QString& description, const QString& extension) {
  rules.addFileFilter(description, extension);
  // The new filter goes to the top and becomes the current one. chooseFilter hands the combo index
  // straight to the rules, so both must hold the filters in the same order.
  filterCombo->insertItem(0, description);
  filterCombo->setCurrentIndex(0);
  listDirectory(currentDirectory());
}

void vmkSaveDialog::setFileName(const QString& name) { nameField->setText(name); }

// An empty string when the combo has no current item.
QString vmkSaveDialog::currentDirectory() const { return directoryCombo->currentData(kSavePathRole).toString(); }

QStringList vmkSaveDialog::listedPaths() const {
  return listModel->paths();
}

QStringList vmkSaveDialog::directoryComboPaths() const {
  QStringList out;
  for (int i = 0; i < directoryCombo->count(); ++i) out << directoryCombo->itemData(i, kSavePathRole).toString();
  return out;
}

void vmkSaveDialog::error(const QString& title, const QString& text) {
  llui::ui().message(this, llui::Icon::Error, title, text);
}

void vmkSaveDialog::listDirectory(const QString& dir) {
  std::optional<vmkSaveDialogRules::Listing> listing;
  // The hook is tested for being set first, because calling an empty std::function throws.
  if (!(unreadableForTesting && unreadableForTesting(dir)))
    listing = vmkSaveDialogRules::listFolder(dir, rules.selectedExtension());
  if (!listing) {
    // The previous listing stays.
    error(QStringLiteral("ERROR"), QStringLiteral("Directory ") + dir + QStringLiteral(" cannot be read."));
    return;
  }
  // Holds back selection signals while the rows are swapped, so onSelectionChanged doesn't act on
  // them. Callers that leave Open mode must therefore reset the button themselves.
  const QSignalBlocker quiet(fileList->selectionModel());
  listModel->setElements(std::move(*listing));
}

void vmkSaveDialog::setDirectoryPath(const QString& dir) {
  QStringList items;
  const int selectedIndex = vmkSaveDialogRules::directoryItems(drives, dir, items);
  // Makes chooseDirectory return at once while the items are being rebuilt; the blocker below
  // silences the combo's own signals as well.
  updatingCombo = true;
  const QSignalBlocker quiet(directoryCombo);
  directoryCombo->clear();
  for (const QString& p : items) {
    // A root is shown whole with the drive icon, any other folder by its last part.
    const bool root = vmkSaveDialogRules::isRoot(drives, p);
    directoryCombo->addItem(root ? driveIcon : folderIcon, root ? p : lastComponent(p), p);
    directoryCombo->setItemData(directoryCombo->count() - 1, p, kSavePathRole);
  }
  // An index of -1 becomes 0, so the combo still has a current item and currentDirectory a path to
  // give.
  directoryCombo->setCurrentIndex(std::max(selectedIndex, 0));
  updatingCombo = false;
}

void vmkSaveDialog::setMainButtonOpen(bool open) {
  openMode = open;
  mainButton->setText(open ? QStringLiteral("Open") : QStringLiteral(" &Save "));
}

// In Open mode a press enters the selected folder and saves nothing; the button then reads Save
// again, so saving takes a second press.
void vmkSaveDialog::pressMainButton() {
  if (!openMode) {
    processOpenOrChangeEvent();
    return;
  }
  // The folder may have been removed since it was selected; then only the button and the selection
  // are reset.
  if (QFileInfo(openDirectory).isDir()) {
    listDirectory(openDirectory);
    setDirectoryPath(openDirectory);
  }
  setMainButtonOpen(false);
  clearListSelection();
}

void vmkSaveDialog::clearListSelection() {
  // The blocked signals also keep the view from hearing of the change, hence the explicit repaint
  // below.
  const QSignalBlocker quiet(fileList->selectionModel());
  fileList->selectionModel()->clear();
  fileList->viewport()->update();
}

void vmkSaveDialog::pressCancel() {
  returnValue = CANCEL_OPTION;
  reject();
}

void vmkSaveDialog::closeEvent(QCloseEvent* e) {
  // Closing the window by its frame doesn't pass through pressCancel, so the result is set here
  // too.
  returnValue = CANCEL_OPTION;
  QDialog::closeEvent(e);
}

void vmkSaveDialog::chooseDirectory(int comboIndex) {
  if (updatingCombo) return;
  const QString dir = directoryCombo->itemData(comboIndex, kSavePathRole).toString();
  listDirectory(dir);
  setDirectoryPath(dir);
}

void vmkSaveDialog::chooseFilter(int comboIndex) {
  rules.selectFilter(comboIndex);
  // Changes nothing when the combo itself made the call, but keeps it in step when chooseFilter is
  // called directly.
  filterCombo->setCurrentIndex(comboIndex);
  listDirectory(currentDirectory());
}

void vmkSaveDialog::pressUpOneLevel() {
  const int i = directoryCombo->currentIndex();
  // The parent is taken to be the item just before the current one, so directoryItems must list it
  // there. The root test matters with several drives, where the item before a root is no parent of
  // it.
  if (i <= 0 || vmkSaveDialogRules::isRoot(drives, currentDirectory())) return;
  const QString up = directoryCombo->itemData(i - 1, kSavePathRole).toString();
  listDirectory(up);
  setDirectoryPath(up);
}

void vmkSaveDialog::pressCreateNewFolder() {
  CreateFolderDialog ask(this, currentDirectory());
  if (llui::ui().exec(ask) != QDialog::Accepted || ask.newFolder.isEmpty()) return;
  // mkpath creates missing folders on the way, so the name "a/b" makes both.
  if (!QDir().mkpath(ask.newFolder)) {
    error(QStringLiteral("ERROR"), QStringLiteral("Folder ") + ask.newFolder + QStringLiteral(" could not be created."));
    return;
  }
  // Reads the folder again to show the new one; the current folder stays the same.
  listDirectory(currentDirectory());
}

// Goes through the selection model, so onSelectionChanged runs just as it does after a click.
void vmkSaveDialog::selectListRow(int row) {
  if (row < 0 || row >= listModel->rowCount()) return;
  fileList->selectionModel()->setCurrentIndex(listModel->index(row), QItemSelectionModel::ClearAndSelect);
}

void vmkSaveDialog::onSelectionChanged() {
  const QModelIndexList selected = fileList->selectionModel()->selectedIndexes();
  // An emptied selection leaves the button and the name as they are.
  if (selected.isEmpty()) return;
  const int row = selected.first().row();
  const QString path = listModel->path(row);
  if (listModel->isFolder(row)) {
    // The typed name is kept while a folder is selected, so the user can enter the folder and then
    // save under it.
    setMainButtonOpen(true);
    openDirectory = path;
  } else {
    setMainButtonOpen(false);
    nameField->setText(lastComponent(path));
  }
}

void vmkSaveDialog::doubleClickRow(int row) {
  // A double-click on a file does nothing more than the selection already did, which was to copy
  // its name.
  if (row < 0 || row >= listModel->rowCount() || !listModel->isFolder(row)) return;
  const QString path = listModel->path(row);
  listDirectory(path);
  setDirectoryPath(path);
  // The first click of the pair selected the folder and switched the button to Open; the new
  // listing brings no selection signal to undo that.
  setMainButtonOpen(false);
}

void vmkSaveDialog::processOpenOrChangeEvent() {
  // The rules judge the typed text against the current folder, and the steps below carry out their
  // answer. One answer may both enter a folder and change the name.
  const vmkSaveDialogRules::Accept a = rules.accept(nameField->text(), currentDirectory());
  for (const auto& e : a.errors) {
    error(e.first, e.second);
    // The first box belongs to the typed folder; the name's box follows it.
  }
  if (a.focusName) nameField->setFocus();
  if (a.enterFolder) {
    listDirectory(*a.enterFolder);
    setDirectoryPath(*a.enterFolder);
  }
  if (a.clearSelection) clearListSelection();
  if (a.nameText) nameField->setText(*a.nameText);
  // No file to save means the text was refused or only led to a folder, so the dialog stays open.
  if (a.saveFile.isEmpty()) return;
  // Set before the question, so both values remain after a No; only SAVE_OPTION in returnValue
  // confirms the save.
  saveFile = a.saveFile;
  replacing = QFileInfo::exists(saveFile);
  if (replacing &&
      llui::ui().question(this, QStringLiteral("File Exists"), QStringLiteral("File Exists, Replace the existing one?"),
                          llui::Buttons::YesNo, llui::Answer::No, llui::Icon::Warning) != llui::Answer::Yes)
    return;
  returnValue = SAVE_OPTION;
  accept();
}

void vmkSaveDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Enter works on the name field even in Open mode; it does not open the selected folder.
    processOpenOrChangeEvent();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    // QDialog would also close on Escape, but without setting returnValue.
    pressCancel();
    return;
  }
  QDialog::keyPressEvent(e);
}

bool vmkSaveDialog::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusIn) {
    setMainButtonOpen(false);
    clearListSelection();
  }
  // The event goes on to its widget; the filter only watches.
  return QDialog::eventFilter(watched, e);
}
