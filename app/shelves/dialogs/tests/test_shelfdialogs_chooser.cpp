// The shelf type chooser and the shelf description window.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "dialog_test_support.h"
#include "ui/scriptedui.h"
#include "vmkShelfDescription.h"
#include "vmkShelfTypeChooserDialog.h"

// Runs the shelf type chooser and the shelf description window with no user present, and compares
// what they answer and show. The chooser finishes inside its constructor, so a script for it has
// to be waiting in ui.dialogScripts before the object is made, and the answer is read straight
// afterwards. The description window works the other way: its constructor returns with the window
// open, and the test then clicks or types into dialog() and looks for it to become null.
TEST(ShelfTypeChooser, AnswersByButtonKeyAndMnemonic) {
  llui::ScriptedUi ui;
  using C = vmkShelfTypeChooserDialog;
  const struct {
    const char* what;
    std::function<void(QDialog&)> act;
    QString answer;
  } cases[] = {
      {"Book Shelf button", [](QDialog& d) { dlgtest::click(d, "BKS_SHELF_SELECTED"); }, C::BKS_SHELF_SELECTED},
      {"Extended Shelf button", [](QDialog& d) { dlgtest::click(d, "QDX_SHELF_SELECTED"); }, C::QDX_SHELF_SELECTED},
      {"mnemonic P", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_P, Qt::AltModifier); }, C::QDX_SHELF_SELECTED},
      {"mnemonic B on a focused button",
       [](QDialog& d) { QTest::keyClick(dlgtest::child<QPushButton>(d, "QDX_SHELF_SELECTED"), Qt::Key_B, Qt::AltModifier); },
       C::BKS_SHELF_SELECTED},
      {"P alone", [](QDialog& d) {
         // Without Alt the letter chooses nothing and leaves the dialog open, so the script closes
         // it to satisfy the isVisible check made after c.act.
         QTest::keyClick(&d, Qt::Key_P);
         d.close();
       }, C::NONE},
      {"Enter", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, C::NONE},
      {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, C::NONE},
      {"close button", [](QDialog& d) { d.close(); }, C::NONE},
  };
  for (const auto& c : cases) {
    ui.dialogScripts.push_back([&c](QDialog& d) {
      EXPECT_EQ(d.windowTitle(), QStringLiteral("Select the type of shelf to create:"));
      c.act(d);
      EXPECT_FALSE(d.isVisible()) << c.what;
    });
    vmkShelfTypeChooserDialog chooser(nullptr);
    EXPECT_EQ(chooser.getShelfTypeChosen(), c.answer) << c.what;
  }
  // The texts: no letter of "Extended Shelf..." is a mnemonic.
  ui.dialogScripts.push_back([](QDialog& d) {
    EXPECT_EQ(dlgtest::child<QPushButton>(d, "QDX_SHELF_SELECTED")->text(), QStringLiteral("Extended Shelf..."));
    EXPECT_EQ(dlgtest::child<QPushButton>(d, "BKS_SHELF_SELECTED")->text(), QStringLiteral("Book Shelf..."));
    QStringList texts;
    for (QLabel* l : d.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Creates an extended shelf format supporting PDF and Pagewright Book files.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Creates a traditional shelf format with Pagewright Books.")));
  });
  vmkShelfTypeChooserDialog shown(nullptr);
  EXPECT_EQ(shown.getShelfTypeChosen(), C::NONE);
}

TEST(ShelfDescription, ShowsTheHeaderAndClosesOnAClick) {
  QWidget owner;
  owner.move(100, 50);
  vmkShelfDescription s(&owner, QRect(10, 20, 300, 300), QStringLiteral("/shelves/LIB.BKS"), QStringLiteral("LIB"),
                        QStringLiteral("The Library"), QStringLiteral("01/02/24 03:04:05"), 0, QStringLiteral("IDX"),
                        QString(), QStringLiteral("ZUVENGL"));
  QDialog* d = s.dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(d->isModal());
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Shelf Description"));
  // The owner's corner (100, 50) and the rectangle's (10, 20) add up to (110, 70); the window is
  // expected 150 to the right of that point and 20 below it.
  EXPECT_EQ(d->pos(), QPoint(260, 90));
  QStringList texts;
  for (QLabel* l : d->findChildren<QLabel*>()) texts << l->text();
  // Comparing the whole list fixes the order too, each caption before its value, and shows that an
  // empty value still has its label.
  EXPECT_EQ(texts, (QStringList{"Shelf Title", "The Library", "Shelf Name", "LIB", "Shelf Path", "/shelves/LIB.BKS",
                                "Shelf Date", "01/02/24 03:04:05", "Shelf Files", "0", "Shelf Index Name", "IDX",
                                "Shelf Index Dictionary Name", "ZUVENGL", "Shelf Index Update Timestamp", ""}));
  QTest::mouseClick(d, Qt::RightButton);
  // Deletion is put off with a posted event, and no event loop runs here to deliver it, so the
  // test delivers it by hand before dialog() can be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(s.dialog(), nullptr);
  vmkShelfDescription esc(&owner, QRect(), QString(), QString(), QString(), QString(), 3, {}, {}, {});
  QTest::keyClick(esc.dialog(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(esc.dialog(), nullptr);
}

DIALOG_TEST_MAIN
