#include "vmkjloc.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "ui/llui.h"
#include "vmkDTree.h"
#include "vmkconfig.h"
#include "vmksettingvalue.h"

namespace {

// Fixed-position layouts are measured in pixels, so their fonts are too.
QFont dialogFont(int size, bool bold) {
  QFont f = vmkDTree::dialogFamily();
  f.setPixelSize(size);
  f.setBold(bold);
  return f;
}

// Escape cancels; the close control only closes (QDialog would treat both
// as a rejection).
class LocDialog : public QDialog {
public:
  LocDialog(QWidget* owner, std::function<void()> cancel) : QDialog(owner), cancel(std::move(cancel)) {}

protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      cancel();
      return;
    }
    QDialog::keyPressEvent(e);
  }

private:
  std::function<void()> cancel;
};

QStringList configuredDirectories(vmkconfig& c) { return c.getBookPath(false); }

// What a window manager's title bar takes besides the title: the window's
// icon and its three buttons.
constexpr int kTitleBarRoom = 140;

}  // namespace

vmkjloc::vmkjloc(const QString& runDir, const QString& userDataDirectory, QWidget* owner)
    : c(std::make_unique<vmkconfig>(runDir, userDataDirectory, QString(), owner)), rules(configuredDirectories(*c)) {
  LocDialog dialog(owner, [this, &dialog] {
    rules.cancel();
    dialog.reject();
  });
  build(dialog, runDir);
  llui::ui().exec(dialog);
  dialog.hide();
  systemTree = nullptr;
  bookPathsList = nullptr;
}

vmkjloc::~vmkjloc() = default;

void vmkjloc::build(QDialog& dialog, const QString& runDir) {
  dialog.setWindowTitle(kTitle);
  dialog.setModal(true);
  // The long title is read whole: the dialog widens for it, its fixed
  // layout centred in the added room.
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);
  const int width = std::max(504, QFontMetrics(titleFont).horizontalAdvance(kTitle) + kTitleBarRoom);
  dialog.setFixedSize(width, 389);
  auto* body = new QWidget(&dialog);
  body->setGeometry((width - 504) / 2, 0, 504, 389);

  auto label = [&](const QString& text, int x, int y, int w, int h) {
    auto* l = new QLabel(text, body);
    l->setGeometry(x, y, w, h);
    l->setFont(dialogFont(10, false));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
  };
  label(QStringLiteral("Paths for Publications, Shelves and Indexes:"), 16, 32, 210, 13);
  label(QStringLiteral("Available Folders and Drives:"), 224, 32, 160, 13);

  bookPathsList = new QListWidget(body);
  bookPathsList->setObjectName(QStringLiteral("bookPathsList"));
  bookPathsList->setGeometry(16, 48, 200, 257);
  bookPathsList->setFont(dialogFont(10, false));
  bookPathsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  showList();

  systemTree = new vmkDTree(&dialog, runDir);
  systemTree->setParent(body);
  systemTree->setObjectName(QStringLiteral("systemTree"));
  systemTree->setGeometry(224, 48, 257, 257);

  auto button = [&](const QString& text, int x, std::function<void()> pressed) {
    auto* b = new QPushButton(text, body);
    b->setGeometry(x, 320, 75, 25);
    b->setFont(dialogFont(10, true));
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, &dialog, std::move(pressed));
  };
  button(QStringLiteral("Add"), 30, [this, &dialog] { addPressed(dialog); });
  button(QStringLiteral("Remove"), 118, [this] { removePressed(); });
  button(QStringLiteral("Save"), 272, [this, &dialog] { savePressed(dialog); });
  button(QStringLiteral("Cancel"), 360, [this, &dialog] {
    rules.cancel();
    dialog.reject();
  });

  const QScreen* screen = dialog.parentWidget() ? dialog.parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (screen) dialog.move(screen->availableGeometry().center() - dialog.rect().center());
}

void vmkjloc::showList() {
  bookPathsList->clear();
  bookPathsList->addItems(rules.paths());
}

void vmkjloc::addPressed(QDialog& dialog) {
  const QString path = systemTree->getPathToAdd();
  const vmkjlocRules::AddResult result = rules.add(path);
  switch (result) {
    case vmkjlocRules::AddResult::NothingSelected:
      std::fputs("no dir selected !\n", stdout);
      std::fflush(stdout);
      return;
    case vmkjlocRules::AddResult::Added:
      showList();
      return;
    case vmkjlocRules::AddResult::Empty:
      return;
    default:
      llui::ui().message(&dialog, llui::Icon::Error, llui::kBoxTitle, vmkjlocRules::refusal(result, path));
  }
}

void vmkjloc::removePressed() {
  int first = -1;
  for (const QModelIndex& i : bookPathsList->selectionModel()->selectedRows())
    if (first < 0 || i.row() < first) first = i.row();
  if (rules.remove(first)) showList();
}

void vmkjloc::savePressed(QDialog& dialog) {
  const QString why = vmksetting::pathListRefusal(rules.paths());
  // Only this showing's own changes, applied to the list as the file holds
  // it now: a folder that another program added since stays.
  if (!c->updateBookPath(rules.ownAdditions(), rules.ownRemovals())) {
    // A list the line cannot hold was refused before writing; else the
    // write failed, and its words name the file and the reason.
    const QString cause = why.isEmpty() ? c->lastWriteError() : why;
    llui::ui().message(&dialog, llui::Icon::Error, llui::kBoxTitle,
                       QStringLiteral("Path for books could not be changed") +
                           (cause.isEmpty() ? QString() : QLatin1Char('\n') + cause));
  }
  dialog.accept();
}
